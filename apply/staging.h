// Staged replacement: every new file is first written completely beside its target under a
// staging name, and targets are replaced only once every staging file exists.
#pragma once

#include <string>
#include <vector>

#include "apply/installation.h"
#include "apply/staging_flusher.h"
#include "package/payload_reader.h"

namespace install {

/// Appended directly to a target's name to form its staging name.
inline constexpr char STAGING_SUFFIX[] = ".updtmp";

/// Target names (never staging names) in the order their staging files are written.
using StagingList = std::vector<std::string>;

/// target + STAGING_SUFFIX.
std::string stagingName(const std::string& target);

/// Writes each file record of the file section as a staging file, listing its target first,
/// and hands each complete one to `flusher` when one is given. Leaves the reader at the
/// archive section. Raises InstallAbort (not reported) on a cancel request in the
/// installation's flags, InstallError(MSG_WRITE_ERROR) when a staging file cannot be opened,
/// written or closed.
void stageWholeFiles(PayloadReader& reader, const Installation& installation,
                     StagingList& staging, StagingFlusher* flusher = nullptr);

/// Creates every missing folder along path; the last component is the file's own name.
/// Only the backslash separates folders. Failures are ignored.
void createParentFolders(const std::string& path);

/// Replaces every target by its staging file, in list order, once every staging file is on the
/// disk (those that `flusher`, when given, has not flushed already are flushed here). Raises
/// InstallAbort (reported) before the first replacement when two entries name one target
/// (compared as TargetNames compares them) or an existing target cannot be replaced
/// (read-only, held open, a folder), so that nothing is replaced; InstallError(MSG_WRITE_ERROR)
/// when a staging file cannot be written through to the disk, again with nothing replaced;
/// and InstallAbort (reported) at the first replacement that fails nonetheless, when that
/// target and the later ones keep their content. The replaced targets' folders are written
/// through to the disk at the end.
void commitStaging(const StagingList& staging, const MessageTable& messages,
                   StagingFlusher* flusher = nullptr);

/// The files that the deletion section names, in order.
using DeletionList = std::vector<std::string>;

/// Reads the deletion section, up to and with its empty name. It is read before the commit,
/// so that a payload that does not end where it should is refused while nothing is replaced.
DeletionList readDeletionSection(PayloadReader& reader);

/// Removes every listed file, several at once; failures are ignored.
void deleteListedFiles(const DeletionList& names);

/// Removes the staging file of every entry, ignoring failures.
void discardStaging(const StagingList& staging);

}  // namespace install
