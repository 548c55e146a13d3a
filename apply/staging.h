// Staged replacement: every new file is first written completely beside its target under a
// staging name, and targets are replaced only once every staging file exists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apply/installation.h"
#include "apply/staging_flusher.h"
#include "package/payload_walk.h"

namespace install {

/// Appended directly to a target's name to form its staging name.
inline constexpr char STAGING_SUFFIX[] = ".updtmp";

/// Target names (never staging names) in the order their staging files are written.
using StagingList = std::vector<std::string>;

/// target + STAGING_SUFFIX.
std::string stagingName(const std::string& target);

/// Folders an installation created, in the order it created them (a parent before its
/// children), so that a failure can take them away again.
using CreatedFolders = std::vector<std::string>;

/// Takes a staging file's content, one piece at a time.
using PieceWriter = std::function<void(ByteView piece)>;

/// Creates (or truncates) the staging file `staged` and writes what `produce` hands to its
/// writer, in order. Raises InstallError(MSG_WRITE_ERROR) when the file cannot be opened,
/// written or closed; whatever `produce` raises passes through, the file closed.
void writeStagingFile(const std::string& staged, const MessageTable& messages,
                      const std::function<void(const PieceWriter& write)>& produce);

/// Writes the file record `name` with all of `content` as a staging file, listing its target
/// first, and hands the complete file to `flusher` when one is given. Raises InstallAbort
/// (not reported) on a cancel request in the installation's flags, made before anything of the
/// record is done; InstallAbort (reported) when the payload ends within the record;
/// InstallError(MSG_WRITE_ERROR) when the staging file cannot be opened, written or closed.
/// The folders it creates for the file are appended to `created` when given.
void stageWholeFile(const std::string& name, RecordContent& content,
                    const Installation& installation, StagingList& staging,
                    StagingFlusher* flusher = nullptr, CreatedFolders* created = nullptr);

/// Creates every missing folder along path; the last component is the file's own name.
/// Only the backslash separates folders. Failures are ignored. Each folder created is
/// appended to `created` when given.
void createParentFolders(const std::string& path, CreatedFolders* created = nullptr);

/// Removes each folder of `created` that is empty, the last created first, so that a child
/// goes before its parent; a folder that holds anything stays. Failures are ignored.
void removeCreatedFolders(const CreatedFolders& created);

/// Replaces every target by its staging file, in list order, once every staging file is on the
/// disk (those that `flusher`, when given, has not flushed already are flushed here). Until
/// the first replacement nothing is changed and a cancel request in the installation's flags
/// is honoured, also while the flushes are awaited. Raises, with nothing replaced:
/// InstallAbort (not reported) on a cancel request; InstallAbort (reported) when two entries
/// name one target (compared as TargetNames compares them), an existing target cannot be
/// replaced (read-only, held open, a folder, a pipe or a device) or a staging entry is no
/// longer a regular file; InstallError(MSG_WRITE_ERROR) when a staging file cannot be written
/// through to the disk; std::bad_alloc when memory ran out on the flusher's thread. Raises
/// InstallAbort (reported) at the first replacement that fails nonetheless (a file held by
/// another program is tried again first), once every target replaced before it has its old
/// content back. The replaced targets' folders are written through to the disk at the end.
/// (commit.h's Commit is the whole commit: the deletions and the version stamp too.)
void commitStaging(const StagingList& staging, const Installation& installation,
                   StagingFlusher* flusher = nullptr);

/// The files that the deletion section names, in order.
using DeletionList = std::vector<std::string>;

/// Removes every listed file, several at once (as many threads as can be had, the caller's
/// among them); failures are ignored.
void deleteListedFiles(const DeletionList& names);

/// Removes the staging file of every entry, ignoring failures; an entry under a staging name
/// that is no regular file is left alone.
void discardStaging(const StagingList& staging);

}  // namespace install
