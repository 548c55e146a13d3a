// The Linux edition's entry point: the same start-up sequence as on Windows, with the
// terminal front end behind it. Arguments are not looked at.
#include "shell/startup.h"

int main() { return install::runInstaller(); }
