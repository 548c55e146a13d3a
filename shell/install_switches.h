// The Windows installer's command-line switches, as installers on Windows conventionally take
// them: /S (silent), /LOG=FILE, /CHECK (a dry run), /? (the usage), and /D=PATH (the game
// folder; unquoted it is last and taken to the end of the line, spaces and all).
#pragma once

#include <optional>
#include <string>

namespace install {

struct InstallSwitches {
  bool silent = false;                 ///< /S: no window, no box; questions answered Yes
  bool check = false;                  ///< /CHECK: report what would change, change nothing
  bool usage = false;                  ///< /?: show the usage and do nothing else
  std::optional<std::string> folder;   ///< /D=PATH: the game folder, without searching
  std::optional<std::string> logFile;  ///< /LOG=FILE: the run's report, appended to the file
};

struct ParsedSwitches {
  /// Every switch read, also beside a refused argument: a refusal is then reported silently
  /// (/S) and into the log (/LOG) all the same.
  InstallSwitches switches;
  /// Why the command line is refused, naming the first argument at fault; empty when it is fine.
  std::string error;
};

/// The usage, as /? shows it and as a refused command line's box repeats it: one line per
/// switch, lines ended by "\n".
extern const char INSTALL_USAGE[];

/// The switches in `arguments`, the command line after the program's name. Switch names take
/// any letter case; an argument in double quotes, whole or in part, may hold spaces. /D= not
/// quoted takes everything after it, without the spaces at its end and without one pair of
/// enclosing quotes; quoted as a whole ("/D=C:\My games") it ends with its closing quote. An
/// unknown switch, an argument that is none, or an empty value gives an error.
ParsedSwitches parseInstallSwitches(const std::string& arguments);

}  // namespace install
