// The Linux edition's endings: one plain line on what became of the game, and the exit code
// that lets a script tell success, failure and cancellation apart.
#include "platform/platform.h"
#include "shell/edition_posix.h"
#include "shell/exit_codes.h"
#include "shell/terminal_posix.h"

namespace install {

namespace {

std::string gameFolderShown() {
  const std::string folder = platform::currentFolder();
  return folder.empty() ? "the current folder" : folder;
}

}  // namespace

int reportEnding(const InstallOutcome& outcome) {
  using End = InstallOutcome::End;
  if (outcome.end == End::succeeded) {
    // Installed all the same; said so that the reinstall question of the next run is no
    // surprise.
    if (outcome.stampNotUpdated) {
      terminal::print("The update of " + gameFolderShown() + " is in place, but its version "
                      "stamp curver.txt could not be updated.\n");
    }
    return EXIT_INSTALLED;
  }

  const std::string folder = gameFolderShown();
  if (!outcome.failedTarget.empty()) {
    terminal::print("The update of " + folder + " is incomplete: " + outcome.failedTarget +
                    " could not be replaced.\n");
  } else if (outcome.commitBegun) {
    terminal::print("The update of " + folder + " is in place, but it ended with an error.\n");
  } else {
    terminal::print("Nothing of the game was changed in " + folder + ".\n");
  }
  return outcome.end == End::declined ? EXIT_CANCELLED : EXIT_FAILED;
}

int reportNoGameFolder() {
  terminal::print("Nothing was done: no game folder was chosen.\n");
  return EXIT_CANCELLED;
}

}  // namespace install
