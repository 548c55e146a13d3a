// A file being written, on either system's stream calls.
#include "platform/file_streams.h"
#include "platform/platform.h"

namespace platform {

OutputFile::~OutputFile() {
  if (stream_) streams::close(stream_);
}

bool OutputFile::open(const std::string& path, Mode mode) {
  if (stream_) streams::close(stream_);
  stream_ = streams::openForWriting(path, mode == Mode::binary);
  return stream_ != nullptr;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
  if (!stream_) return false;
  return size == 0 || streams::write(stream_, bytes, size) == 1;
}

bool OutputFile::close() {
  if (!stream_) return false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return streams::close(stream) == 0;
}

}  // namespace platform
