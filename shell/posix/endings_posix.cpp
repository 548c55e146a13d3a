// The Linux edition's endings: one plain line on what became of the game, and the exit code
// that lets a script tell success, failure and cancellation apart.
#include "shell/posix/endings.h"

#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/ending_report.h"
#include "shell/exit_codes.h"
#include "shell/posix/terminal.h"

namespace install {

namespace {

std::string gameFolderShown() {
  const std::string folder = platform::currentFolder();
  return folder.empty() ? "the current folder" : folder;
}

}  // namespace

int reportEnding(const InstallOutcome& outcome) {
  // An earlier run's commit that this run found cut short, and finished or undid.
  if (!outcome.recoveryText.empty()) terminal::print(platform::toUtf8(outcome.recoveryText) + "\n");
  const std::string line = endingLine(outcome, gameFolderShown());
  if (!line.empty()) terminal::print(line + "\n");
  return scriptExitCode(outcome);
}

int reportNoGameFolder() {
  terminal::print(std::string(NO_GAME_FOLDER_LINE) + "\n");
  return EXIT_CANCELLED;
}

}  // namespace install
