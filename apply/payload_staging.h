// What the installation does with each record of the payload before the commit: whole files
// become staging files, archives become staging archives, and the deletion section is kept
// for after the commit. The walk (package/payload_walk.h) hands the records over in order.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "apply/archive_update.h"
#include "apply/installation.h"
#include "apply/staging.h"
#include "apply/staging_flusher.h"
#include "package/payload_walk.h"

namespace install {

/// Lists every target in `staging` before anything of it is written, and hands each complete
/// staging file or archive to `flusher` when one is given. Each call raises as stageWholeFile,
/// stageFileDifference and ArchiveRebuild do; an archive record ended early has both archives closed once the
/// visitor is destroyed.
class PayloadStaging : public PayloadVisitor {
 public:
  /// `payloadDecoding` tells whether the payload is still being decoded, so that the member
  /// compression leaves it a core.
  PayloadStaging(const Installation& installation, StagingList& staging,
                 StagingFlusher* flusher = nullptr,
                 std::function<bool()> payloadDecoding = [] { return false; })
      : installation_(installation),
        staging_(staging),
        flusher_(flusher),
        payloadDecoding_(std::move(payloadDecoding)) {}

  void wholeFile(const std::string& name, RecordContent& content) override;
  void fileDifference(const std::string& name, const DifferenceEnds& ends,
                      RecordContent& difference) override;
  void archiveBegins(const std::string& archive) override;
  void member(const std::string& name, RecordContent& content) override;
  void memberDifference(const std::string& name, const DifferenceEnds& ends,
                        RecordContent& difference) override;
  void membersEnd() override;
  void deletedMember(const std::string& name) override;
  void archiveEnds() override;
  void deletion(const std::string& name) override;

  /// The deletion section's names, for deleteListedFiles after the commit.
  const DeletionList& deletions() const { return deletions_; }

 private:
  const Installation& installation_;
  StagingList& staging_;
  StagingFlusher* flusher_;
  std::function<bool()> payloadDecoding_;
  std::optional<ArchiveRebuild> archive_;  ///< the archive record being walked
  DeletionList deletions_;
};

}  // namespace install
