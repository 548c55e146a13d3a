// The single forward cursor over the decoded payload. It owns the payload buffer and never
// reads past it: a read that would raises InstallAbort (reportUnknown).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace install {

/// Bytes handed out in place: a pointer into the payload and a length.
struct ByteView {
  const unsigned char* data;
  std::uint32_t size;
};

class PayloadReader {
 public:
  /// Gives the reader a fresh buffer of `size` bytes, with position 0, and returns it for
  /// the decoder to fill. Raises InstallAbort (reportUnknown) when the memory cannot be had.
  unsigned char* allocate(std::uint32_t size);

  /// The 4 bytes at the position as a little-endian number. Raises InstallAbort
  /// (reportUnknown) when fewer than 4 bytes remain.
  std::uint32_t readU32();

  /// The bytes up to the next 0x00, which is consumed too; empty at the end of a list.
  /// Raises InstallAbort (reportUnknown) when no 0x00 comes before the end.
  std::string readName();

  /// The next `size` bytes in place. Raises InstallAbort (reportUnknown) when fewer remain.
  ByteView readBlock(std::uint32_t size);

  /// Offset of the next unread byte.
  std::uint32_t position() const { return position_; }
  /// The payload's size: the size given to allocate().
  std::uint32_t size() const { return size_; }

 private:
  std::uint32_t remaining() const { return size_ - position_; }

  std::unique_ptr<unsigned char[]> data_;
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
};

}  // namespace install
