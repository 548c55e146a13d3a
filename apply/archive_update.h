// Archive update: every ZIP archive that the payload names is rebuilt as a staging archive,
// the payload's members first (deflated anew), then the old members that survive, copied
// with their compressed bytes untouched under lower-cased names (an encrypted one with the
// flag bits and data descriptor that its password check needs).
#pragma once

#include <ioapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apply/difference_apply.h"
#include "apply/installation.h"
#include "apply/staging.h"
#include "package/payload_walk.h"

namespace install {

/// The rebuild of one archive record, fed in the payload's order: its members, then its
/// deleted members, then finish(). Both archives are opened through the installation's
/// zipFileFuncs and closed by finish() or, when a signal ends the record early, by the
/// destructor, so the discard never meets a staging archive that is still held open.
class ArchiveRebuild {
 public:
  /// Opens the old archive and creates its staging archive. `payloadDecoding` tells whether
  /// the payload is still being decoded, so that the member compression leaves it a core.
  /// Raises InstallAbort (reported) when the old archive cannot be opened,
  /// InstallError(MSG_WRITE_ERROR) when the staging archive cannot be created.
  ArchiveRebuild(const std::string& archive, const Installation& installation,
                 std::function<bool()> payloadDecoding);
  ~ArchiveRebuild();
  ArchiveRebuild(const ArchiveRebuild&) = delete;
  ArchiveRebuild& operator=(const ArchiveRebuild&) = delete;

  /// Writes the payload's member `name` with all of `content`, compressed on other cores
  /// while the payload is read on. Raises InstallAbort (not reported) on a cancel request
  /// made before it, InstallAbort (reported) when the payload ends within it,
  /// InstallError(MSG_WRITE_ERROR) when a member cannot be written.
  void addMember(const std::string& name, RecordContent& content);

  /// Writes member `name` made from the old member of that name and `difference`. An old
  /// member that already is the result is kept as it is (copied with the survivors); one that
  /// is the source is inflated (at most MEMBER_DIFFERENCE_LIMIT bytes), the difference applied
  /// and the result written as a payload member would be. Raises InstallAbort (not reported)
  /// on a cancel request made before it; InstallAbort::notTheSource ("ARCHIVE, member NAME")
  /// when the old member is missing, encrypted, larger than the limit, does not inflate whole
  /// or is neither; InstallAbort (reported) when the old directory is damaged or the
  /// difference is (applyDifference); as addMember does when a member cannot be written.
  void addMemberDifference(const std::string& name, const DifferenceEnds& ends,
                           RecordContent& difference);

  /// Writes every payload member still being compressed. Raises as addMember does.
  void writeQueuedMembers();

  /// Drops the old member `name` (compared with the old members' lower-cased names).
  void dropMember(const std::string& name);

  /// Writes what is still queued, copies the old members that survive and closes both
  /// archives. Raises
  ///  - InstallAbort (not reported) when a cancel is requested before an old member;
  ///  - InstallAbort (reported) when the old archive's directory is damaged or declares
  ///    another number of members than it holds, an old member cannot be read whole, is
  ///    larger than its archive, would need Zip64 or uses strong encryption, or no copy
  ///    buffer can be had;
  ///  - InstallError(MSG_WRITE_ERROR) when a member cannot be written (also an old member
  ///    whose method is neither stored nor deflate, known before it is read) or the staging
  ///    archive cannot be closed.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The old members' names of `archive` as the rebuild matches them against the payload's
/// member names (cut at a 0x00 byte, lower-cased), in directory order; empty for an archive
/// without members. Nothing when the rebuild would refuse the archive before copying from it:
/// it cannot be opened, or its directory is damaged or miscounted.
std::optional<std::vector<std::string>> oldMemberNames(const std::string& archive,
                                                       const zlib_filefunc_def& files);

/// What each old member that `differences` names (by the name the rebuild matches) is to its
/// difference, in order: a member that is missing, encrypted, larger than
/// MEMBER_DIFFERENCE_LIMIT or does not inflate whole is `other`. Nothing when the rebuild would
/// refuse the archive, as oldMemberNames.
std::optional<std::vector<SourceMatch>> matchOldMembers(
    const std::string& archive, const std::vector<std::pair<std::string, DifferenceEnds>>& differences,
    const zlib_filefunc_def& files);

}  // namespace install
