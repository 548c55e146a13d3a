// Bounds-checked reads over the payload, and the structure walk that precedes any action.
#include "package/payload_reader.h"

#include <cstring>
#include <new>

#include "package/install_signals.h"
#include "package/little_endian.h"
#include "package/target_names.h"

namespace install {

namespace {
[[noreturn]] void refuseReadPastEnd() { throw InstallAbort{true}; }
}  // namespace

void PayloadCursor::reset(const unsigned char* data, std::uint32_t size) {
  data_ = data;
  size_ = size;
  position_ = 0;
}

void PayloadCursor::advance(std::uint32_t count) {
  position_ += count;
  if (progress_) progress_->store(position_, std::memory_order_relaxed);
}

std::uint32_t PayloadCursor::readU32() {
  if (remaining() < 4) refuseReadPastEnd();
  const std::uint32_t value = loadU32(data_ + position_);
  advance(4);
  return value;
}

std::string PayloadCursor::readName() {
  const unsigned char* start = data_ + position_;
  const void* terminator = remaining() ? std::memchr(start, 0, remaining()) : nullptr;
  if (!terminator) refuseReadPastEnd();
  const auto length =
      static_cast<std::uint32_t>(static_cast<const unsigned char*>(terminator) - start);
  advance(length + 1);
  return std::string(reinterpret_cast<const char*>(start), length);
}

ByteView PayloadCursor::readBlock(std::uint32_t size) {
  if (remaining() < size) refuseReadPastEnd();
  const ByteView block{data_ + position_, size};
  advance(size);
  return block;
}

unsigned char* PayloadReader::allocate(std::uint32_t size) {
  // One byte at least, so that an empty payload still has an address of its own.
  buffer_.reset(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!buffer_) {
    reset(nullptr, 0);
    throw InstallAbort{true};
  }
  reset(buffer_.get(), size);
  return buffer_.get();
}

namespace {

/// Skips a list of names, each followed by a sized block when `sized`.
void skipList(PayloadCursor& cursor, bool sized) {
  while (!cursor.readName().empty()) {
    if (sized) cursor.readBlock(cursor.readU32());
  }
}

void addTarget(TargetNames& targets, const std::string& name) {
  if (!targets.add(name)) throw InstallAbort{true};
}

}  // namespace

void checkPayloadStructure(const PayloadReader& reader) {
  PayloadCursor cursor = reader.cursorAtStart();
  TargetNames targets;
  cursor.readU32();
  for (std::string file = cursor.readName(); !file.empty(); file = cursor.readName()) {
    addTarget(targets, file);
    cursor.readBlock(cursor.readU32());
  }
  for (std::string archive = cursor.readName(); !archive.empty(); archive = cursor.readName()) {
    addTarget(targets, archive);
    skipList(cursor, true);   // members
    skipList(cursor, false);  // deleted members
  }
  skipList(cursor, false);  // deleted files
  if (cursor.position() != cursor.size()) throw InstallAbort{true};
}

}  // namespace install
