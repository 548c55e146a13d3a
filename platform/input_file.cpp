// A file read at any position, on either system's stream calls. Offsets stay below 2 GiB, so
// the plain seek and tell calls serve on both systems (their offset is 32 bits on Windows).
#include "platform/platform.h"

#include <cerrno>
#include <climits>

#include "platform/file_streams.h"

namespace platform {

InputFile::~InputFile() {
  if (stream_) std::fclose(stream_);
}

std::error_code InputFile::open(const std::string& path) {
  if (stream_) std::fclose(stream_);
  errno = 0;
  stream_ = streams::openForReading(path, true);
  return stream_ ? std::error_code() : streams::lastError();
}

std::optional<std::uint32_t> InputFile::size() {
  if (!stream_ || std::fseek(stream_, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(stream_);
  if (end < 0 || end == LONG_MAX || static_cast<unsigned long>(end) > 0x7FFFFFFEul) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(end);
}

std::error_code InputFile::read(std::uint32_t offset, void* into, std::size_t size) {
  if (!stream_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (offset > 0x7FFFFFFFu) return std::make_error_code(std::errc::invalid_argument);
  errno = 0;
  if (std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) return streams::lastError();
  if (size == 0) return {};
  if (std::fread(into, size, 1, stream_) != 1) {
    return std::ferror(stream_) ? streams::lastError() : std::make_error_code(std::errc::io_error);
  }
  return {};
}

}  // namespace platform
