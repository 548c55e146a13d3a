// How an installation's end is told to scripts, the same in both editions: one line on what
// became of the game, and an exit code that tells success, failure and cancellation apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

/// The file operation that failed, as the ending words it ("README.txt could not be replaced:
/// Permission denied"); empty when none failed or the failure is a copy that a difference does
/// not update (whose text names it already).
std::string failureReason(const FileFailure& failure);

/// What a successful installation changed, for the end of the log: a line of counts ("Changed:
/// 2 files replaced, 1 added, 1 archive rebuilt, 0 deleted.") then, for each kind that is not
/// empty, a line naming at most `nameLimit` of them and how many more there are.
std::vector<std::string> changeSummary(const InstallChanges& changes, std::size_t nameLimit);

/// EXIT_INSTALLED after a success, EXIT_CANCELLED after a No or a cancel, EXIT_NOT_THE_SOURCE
/// when a game file is not the copy a difference updates, else EXIT_FAILED.
int scriptExitCode(const InstallOutcome& outcome);

}  // namespace install
