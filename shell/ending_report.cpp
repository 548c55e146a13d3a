// The ending's line and exit code, from the outcome the worker recorded.
#include "shell/ending_report.h"

#include "shell/exit_codes.h"

namespace install {

std::string endingLine(const InstallOutcome& outcome, const std::string& folder) {
  if (outcome.end == InstallOutcome::End::succeeded) {
    // Installed all the same; said so that the next run's reinstall question is no surprise.
    return outcome.stampFailure
               ? "The update of " + folder +
                     " is in place, but its version stamp curver.txt could not be updated."
               : "";
  }
  if (!outcome.failedTarget.empty()) {
    return "The update of " + folder + " is incomplete: " + outcome.failedTarget +
           " could not be replaced.";
  }
  if (outcome.commitBegun) {
    return "The update of " + folder + " is in place, but it ended with an error.";
  }
  return "Nothing of the game was changed in " + folder + ".";
}

int scriptExitCode(const InstallOutcome& outcome) {
  switch (outcome.end) {
    case InstallOutcome::End::succeeded:
      return EXIT_INSTALLED;
    case InstallOutcome::End::declined:
      return EXIT_CANCELLED;
    default:
      return EXIT_FAILED;
  }
}

}  // namespace install
