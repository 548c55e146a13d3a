// Every exit code of both editions. Scripts and the players' tools depend on these values:
// they are never renumbered, and a new ending gets a new number.
#pragma once

namespace install {

enum ExitCode : int {
  // Both editions.
  EXIT_NO_MESSAGE_TABLE = -1,  ///< the message text is missing; nothing was shown (255 on Linux)
  EXIT_GAME_RUNNING = 1,       ///< the game runs; the user has seen the notice

  // Every other end, told apart for scripts and launchers, with or without a window.
  EXIT_INSTALLED = 0,   ///< installed; also --help, /?, --version and a check without objection
  EXIT_BAD_USAGE = 2,   ///< an unknown option or switch, a missing value, a folder without the
                        ///< game, a log that cannot be written
  EXIT_FAILED = 3,      ///< refused or failed; the error has been shown
  EXIT_CANCELLED = 4,   ///< cancelled (also by a signal), answered No, or no folder chosen
  EXIT_NOT_THE_SOURCE = 5,  ///< a game file is not the copy a difference updates; nothing changed
};

}  // namespace install
