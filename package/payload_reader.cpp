// Reads across the source's pieces, never past the payload's end.
#include "package/payload_reader.h"

#include <cstring>

#include "package/install_signals.h"
#include "platform/little_endian.h"

namespace install {

// Starts with an empty piece, so the first read fetches one. An empty piece from the source sets
// ended_ for good, and later calls answer false without asking again.
bool PayloadReader::fill() {
  while (offset_ == piece_.size) {
    if (ended_) return false;
    piece_ = source_.nextPiece();
    offset_ = 0;
    if (piece_.size == 0) {
      ended_ = true;
      return false;
    }
  }
  return true;
}

// The count must not pass the current piece's end: fill() compares offset_ with the size for
// equality only.
void PayloadReader::advance(std::uint32_t count) {
  offset_ += count;
  position_ += count;
  if (progress_) progress_->store(position_, std::memory_order_relaxed);
}

std::uint32_t PayloadReader::readU32() {
  unsigned char bytes[4];
  // Taken byte by byte because a piece may end inside the number: with pieces of 3 bytes, the
  // fourth comes from the next.
  for (unsigned char& byte : bytes) {
    if (!fill()) throw InstallAbort::unknownError();
    byte = piece_.data[offset_];
    advance(1);
  }
  return platform::loadU32(bytes);
}

std::string PayloadReader::readName() {
  std::string name;
  for (;;) {
    if (!fill()) throw InstallAbort::unknownError();
    const unsigned char* start = piece_.data + offset_;
    const std::uint32_t left = piece_.size - offset_;
    // Without a 0x00 in this piece, its whole rest joins the name and the loop goes on in the
    // next.
    const void* terminator = std::memchr(start, 0, left);
    const std::uint32_t length =
        terminator ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(terminator) - start)
                   : left;
    name.append(reinterpret_cast<const char*>(start), length);
    advance(length);
    if (terminator) {
      advance(1);
      return name;
    }
  }
}

void PayloadReader::readBlock(std::uint32_t size,
                              const std::function<void(ByteView piece)>& consume) {
  while (size > 0) {
    if (!fill()) throw InstallAbort::unknownError();
    const std::uint32_t left = piece_.size - offset_;
    const std::uint32_t take = left < size ? left : size;
    const ByteView part{piece_.data + offset_, take};
    // Counted before the call, so position() includes this part even when the consumer raises.
    advance(take);
    size -= take;
    consume(part);
  }
}

void PayloadReader::expectEnd() {
  if (fill()) throw InstallAbort::unknownError();
}

}  // namespace install
