// The player's copy read through one file handle: first whole, for its size and SHA-1, then
// where the difference's controls point.
#include "apply/difference_staging.h"

#include "apply/difference_apply.h"
#include "package/install_signals.h"
#include "platform/platform.h"

namespace install {

namespace {

/// The player's copy as a difference's source; a read that fails raises InstallAbort
/// (reported), naming the file and the system's reason.
class CopyOnDisk final : public DifferenceSource {
 public:
  CopyOnDisk(const std::string& name, std::uint32_t size, platform::InputFile& file)
      : name_(name), size_(size), file_(file) {}
  std::uint32_t size() const override { return size_; }
  void read(std::uint32_t offset, std::uint32_t count, unsigned char* into) override {
    if (const std::error_code reason = file_.read(offset, into, count)) {
      throw InstallAbort::unknownError({FileOperation::read, name_, reason});
    }
  }

 private:
  const std::string& name_;
  std::uint32_t size_;
  platform::InputFile& file_;
};

}  // namespace

void stageFileDifference(const std::string& name, const DifferenceEnds& ends, RecordContent& difference,
                         const Installation& installation, StagingList& staging,
                         StagingFlusher* flusher) {
  if (installation.flags.cancelRequested.load()) throw InstallAbort::cancelled();
  platform::InputFile file;
  std::optional<std::uint32_t> size;
  if (file.open(name) || !(size = file.size())) throw InstallAbort::notTheSource(name);
  CopyOnDisk copy(name, *size, file);
  switch (matchSource(identify(copy), ends)) {
    case SourceMatch::result: return;
    case SourceMatch::other: throw InstallAbort::notTheSource(name);
    case SourceMatch::source: break;
  }

  const std::string staged = stagingName(name);
  // Listed before anything is created, so the discard covers a half-written file too.
  staging.push_back(name);
  writeStagingFile(staged, installation.messages, [&](const PieceWriter& write) {
    applyDifference(copy, difference, ends, write);
  });
  if (flusher) flusher->flushLater(staged);
}

}  // namespace install
