// A file being written, on either system's stream calls.
#include "platform/platform.h"

#include <string>
#include <string_view>

#include "platform/file_streams.h"

namespace platform {

OutputFile::~OutputFile() {
  if (stream_) streams::close(stream_);
}

bool OutputFile::open(const std::string& path, Mode mode) {
  if (stream_) streams::close(stream_);
  stream_ = streams::openForWriting(path, mode == Mode::binary);
  addCarriageReturns_ = mode == Mode::text && !streams::textModeWritesCrLf();
  return stream_ != nullptr;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
  if (!stream_) return false;
  if (size == 0) return true;
  if (!addCarriageReturns_) return streams::write(stream_, bytes, size) == 1;
  // One text file on both systems: the line ends Windows' text mode writes, in one write.
  std::string text;
  for (const char c : std::string_view(static_cast<const char*>(bytes), size)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return streams::write(stream_, text.data(), text.size()) == 1;
}

bool OutputFile::close() {
  if (!stream_) return false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return streams::close(stream) == 0;
}

}  // namespace platform
