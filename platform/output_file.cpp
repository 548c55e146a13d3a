// A file being written, on either system's stream calls.
#include "platform/platform.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/file_streams.h"

namespace platform {

OutputFile::~OutputFile() {
  if (stream_) streams::close(stream_);
}

std::error_code OutputFile::open(const std::string& path, Mode mode) {
  if (stream_) streams::close(stream_);
  errno = 0;
  stream_ = streams::openForWriting(path, mode == Mode::binary);
  addCarriageReturns_ = mode == Mode::text && !streams::textModeWritesCrLf();
  return stream_ ? std::error_code() : streams::lastError();
}

std::error_code OutputFile::write(const void* bytes, std::size_t size) {
  if (!stream_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (size == 0) return {};
  std::string text;
  if (addCarriageReturns_) {
    // One text file on both systems: the line ends Windows' text mode writes, in one write.
    for (const char c : std::string_view(static_cast<const char*>(bytes), size)) {
      if (c == '\n') text += '\r';
      text += c;
    }
    bytes = text.data();
    size = text.size();
  }
  errno = 0;
  return streams::write(stream_, bytes, size) == 1 ? std::error_code() : streams::lastError();
}

std::error_code OutputFile::close() {
  if (!stream_) return std::make_error_code(std::errc::bad_file_descriptor);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  errno = 0;
  return streams::close(stream) == 0 ? std::error_code() : streams::lastError();
}

}  // namespace platform
