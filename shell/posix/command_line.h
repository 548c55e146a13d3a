// The Linux edition's command line: the options, their parsing, and the usage text.
#pragma once

#include <optional>
#include <string>

namespace install {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool answerYes = false;                ///< --yes
  bool check = false;                    ///< --check
  std::optional<std::string> folder;     ///< --folder PATH, as typed
};

struct ParsedCommandLine {
  CommandLine options;
  std::string error;  ///< why the arguments are refused; empty when they are fine
};

/// The options in argv[1..argc-1]: --help (-h), --version, --folder PATH (or --folder=PATH),
/// --yes, --check; "--" ends the options. Anything else, a missing or empty PATH included,
/// gives an error and no options.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

/// The usage text, with the exit codes, for `program` (the name it was started by).
std::string usageText(const std::string& program);

}  // namespace install
