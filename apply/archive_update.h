// Archive update: every ZIP archive that the payload names is rebuilt as a staging archive,
// the payload's members first (deflated anew), then the old members that survive, copied
// with their compressed bytes untouched under lower-cased names (an encrypted one with the
// flag bits and data descriptor that its password check needs).
#pragma once

#include "apply/installation.h"
#include "apply/staging.h"
#include "package/payload_reader.h"

namespace install {

/// Runs the archive section: for each record, lists the archive in `staging` and writes its
/// staging archive, opening both archives through the installation's zipFileFuncs, and hands
/// each complete staging archive to `flusher` when one is given. Leaves the reader at the
/// start of the deletion section. Both archives of a record are closed before any signal
/// leaves. Raises
///  - InstallAbort (not reported) when a cancel is requested before a payload member or an
///    old member;
///  - InstallAbort (reported) when the old archive cannot be opened, its directory is damaged
///    or declares another number of members than it holds, an old member cannot be read
///    whole, is larger than its archive, would need Zip64 or uses strong encryption, no copy
///    buffer can be had, or the payload ends early;
///  - InstallError(MSG_WRITE_ERROR) when the staging archive cannot be created, a member
///    cannot be written (also an old member whose method is neither stored nor deflate, known
///    before it is read) or the staging archive cannot be closed.
void rebuildArchives(PayloadReader& reader, const Installation& installation,
                     StagingList& staging, StagingFlusher* flusher = nullptr);

}  // namespace install
