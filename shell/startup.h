// The installer's start-up sequence, the same on every system: messages, running-game check,
// game folder, then the progress dialog. Its result is the process's exit code.
#pragma once

namespace install {

/// Exit codes, fixed.
enum ExitCode : int {
  EXIT_NO_MESSAGE_TABLE = -1,  ///< the message text is missing; nothing was shown
  EXIT_GAME_RUNNING = 1,       ///< the game runs; the user has closed the notice
  EXIT_DONE = 0,               ///< every other end
};

/// Runs the whole installer once and returns its exit code.
int runInstaller();

}  // namespace install
