// The readers that need no system: bytes in memory, a reader whose failures are reworded, and
// two readers compared or copied piece by piece.
#include "tools/files/file_chunks.h"

#include <algorithm>

namespace tools {

// substr stops at the bytes left, so 10 bytes in chunks of 4 give 4, 4, 2 and then empty pieces
// for good.
std::string_view MemoryChunkReader::next() {
  const std::string_view piece = bytes_.substr(0, chunkSize_);
  bytes_.remove_prefix(piece.size());
  return piece;
}

GuardedChunkReader::GuardedChunkReader(const std::function<std::unique_ptr<ChunkReader>()>& open,
                                       std::function<void()> onFailure)
    : onFailure_(std::move(onFailure)) {
  try {
    // onFailure_ is initialised before this runs, so a failure to open can already be reported
    // through it.
    inner_ = open();
  } catch (...) {
    onFailure_();
    throw;
  }
}

std::string_view GuardedChunkReader::next() {
  try {
    return inner_->next();
  } catch (...) {
    onFailure_();
    throw;
  }
}

bool sameChunks(ChunkReader& a, ChunkReader& b) {
  std::string_view left, right;
  for (;;) {
    // Only the side that is used up is refilled, since next() would invalidate a piece still being
    // compared. With "abcd" against "ab" and "cd", "cd" stays on the left while the right one is
    // read.
    if (left.empty()) left = a.next();
    if (right.empty()) right = b.next();
    // A side still empty after its refill has ended; the streams match only if both end together.
    if (left.empty() || right.empty()) return left.empty() && right.empty();
    const std::size_t common = std::min(left.size(), right.size());
    if (left.substr(0, common) != right.substr(0, common)) return false;
    left.remove_prefix(common);
    right.remove_prefix(common);
  }
}

std::uint64_t copyChunks(ChunkReader& reader, const install::ByteSink& sink) {
  std::uint64_t copied = 0;
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
    sink(piece);
    copied += piece.size();
  }
  return copied;
}

}  // namespace tools
