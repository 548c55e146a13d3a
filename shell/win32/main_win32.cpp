// The Windows entry point. Without switches on the command line the installer runs as it
// always has; /S, /D=PATH and /LOG=FILE serve launchers and scripts. The window state is not
// looked at.
#include <windows.h>

#include "shell/win32/switches.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  install::Installation installation;
  return install::runInstallerWithSwitches(installation, commandLine ? commandLine : "");
}
