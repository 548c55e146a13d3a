// Staged replacement: every new file is first written completely beside its target under a
// staging name, and targets are replaced only once every staging file exists.
#pragma once

#include <string>
#include <vector>

#include "apply/install_flags.h"
#include "package/payload_reader.h"

namespace install {

/// Appended directly to a target's name to form its staging name.
inline constexpr char STAGING_SUFFIX[] = ".updtmp";

/// Target names (never staging names) in the order their staging files are written.
using StagingList = std::vector<std::string>;

/// target + STAGING_SUFFIX.
std::string stagingName(const std::string& target);

/// Writes each file record of the file section as a staging file, listing its target first.
/// Leaves the reader at the archive section. Raises InstallAbort (not reported) on a cancel
/// request, InstallError(MSG_WRITE_ERROR) when a staging file cannot be opened, written or
/// closed.
void stageWholeFiles(PayloadReader& reader, const InstallFlags& flags, StagingList& staging);

/// Creates every missing folder along path; the last component is the file's own name.
/// Only the backslash separates folders. Failures are ignored.
void createParentFolders(const std::string& path);

/// Replaces every target by its staging file, in list order. Raises InstallAbort (reported)
/// before the first replacement when any existing target cannot be replaced (read-only, held
/// open, a folder), so that nothing is replaced; and at the first replacement that fails
/// nonetheless, when that target and the later ones keep their content.
void commitStaging(const StagingList& staging);

/// Removes every file that the deletion section names; failures are ignored.
void deleteListedFiles(PayloadReader& reader);

/// Removes the staging file of every entry, ignoring failures.
void discardStaging(const StagingList& staging);

}  // namespace install
