// Files made from the player's copy and a difference: each copy is checked before anything
// is staged for it, so that a modified file or one of another version ends the installation
// while nothing of the game has been replaced.
#pragma once

#include <string>

#include "apply/installation.h"
#include "apply/staging.h"
#include "apply/staging_flusher.h"
#include "package/payload_walk.h"

namespace install {

/// Stages the file difference record `name`: a copy that already is the result needs nothing
/// (a reinstall, a run after an interrupted one) and is not listed; a copy that is the source
/// gets the difference applied into its staging file, listed first and handed to `flusher`
/// when complete. Raises InstallAbort (not reported) on a cancel request made before the
/// record; InstallAbort::notTheSource when the copy is missing, unreadable or neither;
/// InstallAbort (reported) when the difference is damaged, the payload ends within it, or the
/// copy cannot be read while it is applied; InstallError(MSG_WRITE_ERROR) when the staging
/// file cannot be opened, written or closed.
void stageFileDifference(const std::string& name, const DifferenceEnds& ends, RecordContent& difference,
                         const Installation& installation, StagingList& staging,
                         StagingFlusher* flusher = nullptr);

}  // namespace install
