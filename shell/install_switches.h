// The Windows installer's command-line switches, as installers on Windows conventionally take
// them: /S (silent), /LOG=FILE, and /D=PATH (the game folder, last, taken to the end of the
// line, spaces and all).
#pragma once

#include <optional>
#include <string>

namespace install {

struct InstallSwitches {
  bool silent = false;                 ///< /S: no window, no box; questions answered Yes
  std::optional<std::string> folder;   ///< /D=PATH: the game folder, without searching
  std::optional<std::string> logFile;  ///< /LOG=FILE: one line per step and the ending
};

struct ParsedSwitches {
  InstallSwitches switches;
  std::string error;  ///< why the command line is refused; empty when it is fine
};

/// The switches in `arguments`, the command line after the program's name. Switch names take
/// any letter case; a value in double quotes may hold spaces. /D= takes everything after it,
/// without the spaces at its end and without one pair of enclosing quotes. An unknown switch,
/// an argument that is none, or an empty value gives an error and no switches.
ParsedSwitches parseInstallSwitches(const std::string& arguments);

}  // namespace install
