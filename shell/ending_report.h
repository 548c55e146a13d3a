// How an installation's end is told to scripts, the same in both editions: one line on what
// became of the game, and an exit code that tells success, failure and cancellation apart.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// After the running-game notice: the game folder has not been looked for yet.
inline constexpr char GAME_RUNNING_LINE[] = "Nothing of the game was changed.";
/// When no game folder was found or chosen.
inline constexpr char NO_GAME_FOLDER_LINE[] = "Nothing was done: no game folder was chosen.";

/// The line on what became of the game in `folder` after `outcome`, without a line end; empty
/// after a success, which the success text has told already, unless the version stamp could not
/// be rewritten. A failed file operation is named with the system's reason ("...: README.txt
/// could not be replaced: Permission denied.").
std::string endingLine(const InstallOutcome& outcome, const std::string& folder);

/// EXIT_INSTALLED after a success, EXIT_CANCELLED after a No or a cancel, EXIT_NOT_THE_SOURCE
/// when a game file is not the copy a difference updates, else EXIT_FAILED.
int scriptExitCode(const InstallOutcome& outcome);

}  // namespace install
