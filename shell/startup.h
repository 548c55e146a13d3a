// The installer's start-up sequence, the same on every system: messages, running-game check,
// game folder, then the progress dialog. Its result is the process's exit code.
#pragma once

#include <functional>
#include <string>

#include "apply/installation.h"
#include "shell/exit_codes.h"

namespace install {

/// The steps after the running-game check, which an edition may replace (the Linux edition's
/// options and exit codes). standardSteps() gives the Windows installer's.
struct StartupSteps {
  /// The game folder, or "" when none was found.
  std::function<std::string(const Installation&)> findGameFolder;
  /// Tells that the game runs (`text` is MSG_GAME_RUNNING) and returns the exit code; when
  /// empty, the running-game notice and EXIT_GAME_RUNNING.
  std::function<int(const char16_t* text)> gameRunning;
  /// The exit code when no game folder was found.
  std::function<int()> noGameFolder;
  /// Runs the installation once the game folder has been made the current folder, and
  /// returns the exit code.
  std::function<int(Installation&)> install;
};

/// The folder search and the progress dialog; the exit code tells the ending apart as
/// scriptExitCode() does, and EXIT_CANCELLED when no folder was chosen.
StartupSteps standardSteps();

/// Runs the whole installer once on `installation`, made by the entry point before anything
/// else, with the standard steps; returns its exit code.
int runInstaller(Installation& installation);

/// Runs the whole installer once with the given steps and returns its exit code. The message
/// table is loaded into `installation` first.
int runInstaller(Installation& installation, const StartupSteps& steps);

}  // namespace install
