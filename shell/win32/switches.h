// The Windows installer's start with its command-line switches (/S, /D=PATH, /LOG=FILE).
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// Runs the installer as `commandLine` (without the program's name) asks and returns the exit
/// code, the Linux edition's codes with or without a window. Without switches: exactly
/// runInstaller(installation). With /S: no window and no box, questions answered Yes, no
/// folder browser. /? shows the usage in a box. A refused command line, a /D folder without the
/// game or a /LOG file that cannot be written ends with EXIT_BAD_USAGE and nothing done: the
/// reason goes to the log when one could be opened and, without /S, into a box with the usage.
int runInstallerWithSwitches(Installation& installation, const std::string& commandLine);

}  // namespace install
