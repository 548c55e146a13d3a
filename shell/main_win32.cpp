// The Windows entry point. The command line and the window state are not looked at.
#include <windows.h>

#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  install::Installation installation;
  return install::runInstaller(installation);
}
