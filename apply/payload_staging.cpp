// Each payload record handed on to the staging step that applies it.
#include "apply/payload_staging.h"

#include "apply/difference_staging.h"

namespace install {

// The target's listing in staging_ is left to the called step; only an archive is listed by this
// class itself.
void PayloadStaging::wholeFile(const std::string& name, RecordContent& content) {
  stageWholeFile(name, content, installation_, staging_, flusher_);
}

void PayloadStaging::fileDifference(const std::string& name, const DifferenceEnds& ends,
                                    RecordContent& difference) {
  stageFileDifference(name, ends, difference, installation_, staging_, flusher_);
}

void PayloadStaging::archiveBegins(const std::string& archive) {
  // Listed before anything is opened, so the discard covers a half-written archive too.
  staging_.push_back(archive);
  archive_.emplace(archive, installation_, payloadDecoding_);
}

// Dereferences archive_ unchecked, as the other archive calls do, so it is valid only between
// archiveBegins and archiveEnds.
void PayloadStaging::member(const std::string& name, RecordContent& content) {
  archive_->addMember(name, content);
}

void PayloadStaging::memberDifference(const std::string& name, const DifferenceEnds& ends,
                                      RecordContent& difference) {
  archive_->addMemberDifference(name, ends, difference);
}

void PayloadStaging::membersEnd() { archive_->writeQueuedMembers(); }

void PayloadStaging::deletedMember(const std::string& name) { archive_->dropMember(name); }

void PayloadStaging::archiveEnds() {
  archive_->finish();
  archive_.reset();
  // The rebuild is finished and destroyed before its file goes to the flusher. The last entry of
  // staging_ is this archive only while no other target is staged between archiveBegins and here.
  if (flusher_) flusher_->flushLater(stagingName(staging_.back()));
}

// Nothing is removed yet, so a run that fails during staging leaves the file in place.
void PayloadStaging::deletion(const std::string& name) { deletions_.push_back(name); }

}  // namespace install
