// The forward cursor over the decoded payload, and the reader that owns the payload buffer.
// No read ever passes the buffer's end: a read that would raises InstallAbort (reportUnknown).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace install {

/// Bytes handed out in place: a pointer into the payload and a length.
struct ByteView {
  const unsigned char* data;
  std::uint32_t size;
};

/// Reads a payload front to back without owning it.
class PayloadCursor {
 public:
  PayloadCursor() = default;
  PayloadCursor(const unsigned char* data, std::uint32_t size) : data_(data), size_(size) {}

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
  /// The payload's size.
  std::uint32_t size() const { return size_; }

 protected:
  void reset(const unsigned char* data, std::uint32_t size);
  /// Publishes every new position to `progress` (null: nowhere), for a front end's progress.
  void setProgress(std::atomic<std::uint32_t>* progress) { progress_ = progress; }

 private:
  std::uint32_t remaining() const { return size_ - position_; }
  void advance(std::uint32_t count);

  const unsigned char* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
  std::atomic<std::uint32_t>* progress_ = nullptr;
};

/// The cursor that owns the payload buffer.
class PayloadReader : public PayloadCursor {
 public:
  PayloadReader() = default;
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  /// Gives the reader a fresh buffer of `size` bytes, with position 0, and returns it for
  /// the decoder to fill. Raises InstallAbort (reportUnknown) when the memory cannot be had.
  unsigned char* allocate(std::uint32_t size);

  /// A second cursor over the same payload, at its first byte; it publishes nothing.
  PayloadCursor cursorAtStart() const { return PayloadCursor(buffer_.get(), size()); }

  /// Publishes every new position to `progress` (null: nowhere).
  void publishPositionTo(std::atomic<std::uint32_t>* progress) { setProgress(progress); }

 private:
  std::unique_ptr<unsigned char[]> buffer_;
};

/// Walks the payload's structure once, names and sizes only, without acting on it. Raises
/// InstallAbort (reportUnknown) unless the walk ends exactly on the payload's last byte, or
/// when two whole files or archives name one target (see TargetNames).
void checkPayloadStructure(const PayloadReader& reader);

}  // namespace install
