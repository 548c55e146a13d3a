// Parsing the Linux edition's options and the text that explains them.
#include "shell/posix/command_line.h"

#include <string>
#include <string_view>

#include "shell/exit_codes.h"

namespace install {

// Walks the arguments once from left to right, setting a field for each option it knows, and gives
// up at the first one it can't accept. Parsing goes on after --help or --version, so a bad
// argument behind them still refuses the whole line. The usage text is built separately, with its
// numbers taken from the exit code constants.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  CommandLine& options = parsed.options;
  const auto refuse = [&parsed](const std::string& why) {
    // Clears what earlier arguments had set, since a refused line must carry no options.
    parsed.options = CommandLine{};
    parsed.error = why;
    return parsed;
  };
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // After "--" even a second "--" is refused, because no positional arguments exist. A lone "-"
    // passes this test and ends as an unknown option.
    if (optionsEnded || argument.empty() || argument[0] != '-') {
      return refuse("unexpected argument '" + std::string(argument) + "'");
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--yes") {
      options.answerYes = true;
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument == "--folder") {
      // The bound is tested first, so argv[argc] is never read as a path.
      if (i + 1 == argc || std::string_view(argv[i + 1]).empty()) {
        return refuse("--folder needs a path");
      }
      // Takes the next argument even if it begins with a dash, and steps over it. A repeated
      // --folder replaces the earlier path.
      options.folder = argv[++i];
    } else if (argument.rfind("--folder=", 0) == 0) {
      if (argument.size() == 9) return refuse("--folder needs a path");
      // "--folder=" is 9 characters, so "--folder=/g" leaves "/g".
      options.folder = std::string(argument.substr(9));
    } else {
      return refuse("unknown option '" + std::string(argument) + "'");
    }
  }
  return parsed;
}

std::string usageText(const std::string& program) {
  // A parent process sees just the low 8 bits of an exit status: -1 would be shown as 255.
  const auto code = [](int exitCode) { return std::to_string(exitCode & 0xFF); };
  return "Usage: " + program + " [--folder PATH] [--yes] [--check]\n"
         "       " + program + " --help | --version\n"
         "Installs the patch it carries into the game's folder: the current folder, the one\n"
         "the Wine prefix's registry names, or the one you choose.\n"
         "  --folder PATH  patch the game in PATH, without searching for it\n"
         "  --yes          answer yes to the questions and don't wait for a key (for scripts)\n"
         "  --check        verify the package and show what it would change; change nothing\n"
         "  --version      show the package's version and size\n"
         "  --help         show this text\n"
         "Exit codes: " + code(EXIT_INSTALLED) + " installed (--check: nothing to object to), " +
         code(EXIT_GAME_RUNNING) + " the game is running,\n  " + code(EXIT_BAD_USAGE) +
         " bad usage, " + code(EXIT_FAILED) + " refused or failed (the error is shown),\n  " +
         code(EXIT_CANCELLED) +
         " cancelled (Ctrl-C, SIGHUP, SIGTERM or SIGQUIT) or answered No,\n  " +
         code(EXIT_NO_MESSAGE_TABLE) + " the installer's message text is missing.\n";
}

}  // namespace install
