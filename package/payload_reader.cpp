// Bounds-checked reads over the payload buffer.
#include "package/payload_reader.h"

#include <cstring>
#include <new>

#include "package/install_signals.h"

namespace install {

namespace {
[[noreturn]] void refuseReadPastEnd() { throw InstallAbort{true}; }
}  // namespace

unsigned char* PayloadReader::allocate(std::uint32_t size) {
  // One byte at least, so that an empty payload still has an address of its own.
  data_.reset(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!data_) {
    size_ = position_ = 0;
    throw InstallAbort{true};
  }
  size_ = size;
  position_ = 0;
  return data_.get();
}

std::uint32_t PayloadReader::readU32() {
  if (remaining() < 4) refuseReadPastEnd();
  const unsigned char* p = data_.get() + position_;
  position_ += 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string PayloadReader::readName() {
  const unsigned char* start = data_.get() + position_;
  const void* terminator = remaining() ? std::memchr(start, 0, remaining()) : nullptr;
  if (!terminator) refuseReadPastEnd();
  const auto length = static_cast<std::uint32_t>(static_cast<const unsigned char*>(terminator) - start);
  position_ += length + 1;
  return std::string(reinterpret_cast<const char*>(start), length);
}

ByteView PayloadReader::readBlock(std::uint32_t size) {
  if (remaining() < size) refuseReadPastEnd();
  ByteView block{data_.get() + position_, size};
  position_ += size;
  return block;
}

}  // namespace install
