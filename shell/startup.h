// The installer's start-up sequence, the same on every system: messages, running-game check,
// game folder, then the progress dialog. Its result is the process's exit code.
#pragma once

#include <functional>
#include <string>

#include "shell/exit_codes.h"

namespace install {

/// The steps after the running-game check, which an edition may replace (the Linux edition's
/// options and exit codes). standardSteps() gives the Windows installer's.
struct StartupSteps {
  /// The game folder, or "" when none was found.
  std::function<std::string()> findGameFolder;
  /// The exit code when no game folder was found.
  std::function<int()> noGameFolder;
  /// Runs the installation once the game folder has been made the current folder, and
  /// returns the exit code.
  std::function<int()> install;
};

/// The folder search, the progress dialog, and EXIT_DONE whatever the outcome.
StartupSteps standardSteps();

/// Runs the whole installer once with the standard steps and returns its exit code.
int runInstaller();

/// Runs the whole installer once with the given steps and returns its exit code.
int runInstaller(const StartupSteps& steps);

}  // namespace install
