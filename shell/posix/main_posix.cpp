// The Linux edition's entry point: its options, then the same start-up sequence as on Windows
// with the terminal front end behind it and exit codes that tell the endings apart.
#include <cstdio>
#include <string>

#include "shell/exit_codes.h"
#include "shell/game_folder.h"
#include "shell/posix/command_line.h"
#include "shell/posix/endings.h"
#include "shell/posix/folder_choice.h"
#include "shell/posix/package_report.h"
#include "shell/posix/progress_view.h"
#include "shell/posix/terminal.h"
#include "shell/startup.h"

namespace {

std::string programName(const char* path) {
  const std::string name = path && *path ? path : "patch_installer";
  return name.substr(name.find_last_of('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace install;
  const std::string program = programName(argv[0]);
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(),
                 usageText(program).c_str());
    return EXIT_BAD_USAGE;
  }
  const CommandLine& options = parsed.options;
  if (options.help) {
    terminal::print(usageText(program));
    return EXIT_INSTALLED;
  }
  if (options.version) return printPackageVersion(program);

  std::string chosenFolder;
  if (options.folder) {
    chosenFolder = nativeFolder(*options.folder);
    const std::string why = whyNotGameFolder(chosenFolder, *options.folder);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
      return EXIT_BAD_USAGE;
    }
  }

  Installation installation;
  // From here on Ctrl-C answers the folder prompt and the questions, and cancels the work.
  const terminal::SignalsAsButtons buttons(installation.flags);
  StartupSteps steps;
  steps.findGameFolder = [&](const Installation& started) {
    return options.folder ? chosenFolder : findGameFolder(started.messages);
  };
  steps.noGameFolder = reportNoGameFolder;
  steps.install = [&](Installation& started) {
    return options.check ? checkInstallation(started) : installAtTerminal(started, options.answerYes);
  };
  return runInstaller(installation, steps);
}
