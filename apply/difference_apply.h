// Applying a difference (package/difference_format.h): the result made from its source and
// the difference's bytes, one segment at a time, checked against the size and SHA-1 that the
// record names. The source is read through one bounded reader; nothing is held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "package/payload_walk.h"
#include "package/payload_write.h"

namespace install {

/// Where a difference reads its source from: the player's copy of a file, or an old archive
/// member inflated in memory.
class DifferenceSource {
 public:
  virtual ~DifferenceSource() = default;
  virtual std::uint32_t size() const = 0;
  /// Copies `count` bytes from `offset` (all within size()) into `into`. Raises what reading
  /// the source raises.
  virtual void read(std::uint32_t offset, std::uint32_t count, unsigned char* into) = 0;
};

/// A source held in memory.
class MemorySource final : public DifferenceSource {
 public:
  explicit MemorySource(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  std::uint32_t size() const override { return static_cast<std::uint32_t>(bytes_.size()); }
  void read(std::uint32_t offset, std::uint32_t count, unsigned char* into) override;

 private:
  const std::vector<unsigned char>& bytes_;
};

/// Makes the result of `difference` (all of it) from `source` and hands it to `output` in
/// order, one segment at a time, each piece valid during its call only. Raises InstallAbort
/// (reportUnknown) when the difference is damaged (a segment cut short or with no controls,
/// more result than a segment may make, an add outside the source) or its result has
/// another size or SHA-1 than `ends` names, which is found once the last piece has been
/// handed on: the caller must not use a result before applyDifference returns. Whatever the
/// source, the payload or `output` raise passes through.
void applyDifference(DifferenceSource& source, RecordContent& difference, const DifferenceEnds& ends,
                     const std::function<void(ByteView piece)>& output);

/// The size and SHA-1 of what `source` holds, read in pieces.
struct ContentIdentity {
  std::uint32_t size = 0;
  Sha1Digest digest{};
};
ContentIdentity identify(DifferenceSource& source);

/// What the player's copy is to a difference: already the result, its source, or neither.
enum class SourceMatch { result, source, other };
SourceMatch matchSource(const ContentIdentity& copy, const DifferenceEnds& ends);

}  // namespace install
