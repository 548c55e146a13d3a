// File ranges read with pread into one buffer, sized for the range when that is smaller.
#include "tools/files/file_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tools {

FileChunkReader::FileChunkReader(const std::filesystem::path& path, std::uint64_t offset,
                                 std::optional<std::uint64_t> size, std::size_t chunkSize)
    : path_(path), position_(offset) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw FileReadError("cannot read " + path.string() + ": " + std::strerror(errno));
  file_ = descriptor;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    const bool regular = S_ISREG(status.st_mode);
    ::close(descriptor);
    throw FileReadError("cannot read " + path.string() + ": " + (regular ? std::strerror(error) : "not a regular file"));
  }
  fileSize_ = static_cast<std::uint64_t>(status.st_size);
  // With no size given, an offset behind the file's end makes end_ equal to the offset, so the
  // check below refuses it: offset 120 in a file of 100 bytes gives 120 > 100.
  end_ = size ? offset + *size : std::max(fileSize_, offset);
  // The second test catches offset + size wrapping past 64 bits. The descriptor is closed by hand
  // because a constructor that throws gets no destructor call.
  if (end_ > fileSize_ || end_ < offset) {
    ::close(descriptor);
    throw FileReadError("cannot read " + path.string() + ": it has " + std::to_string(fileSize_) +
                        " bytes, fewer than the " + std::to_string(end_) + " expected");
  }
  // A chunk size of 0 counts as 1, or a range with bytes in it would look finished at once. An
  // empty range gets an empty buffer.
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), end_ - offset)));
}

FileChunkReader::~FileChunkReader() { ::close(static_cast<int>(file_)); }

std::string_view FileChunkReader::next() {
  // Becomes 0 at the range's end, which skips the loop and returns the empty piece that ends the
  // stream.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - position_));
  std::size_t got = 0;
  while (got < wanted) {
    // pread may deliver less than asked, so the loop goes on from position_ + got until the piece
    // is full.
    const ssize_t read = ::pread(static_cast<int>(file_), &buffer_[got], wanted - got, static_cast<off_t>(position_ + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) throw FileReadError("cannot read " + path_.string() + ": " + std::strerror(errno));
    if (read == 0) {
      throw FileReadError("cannot read " + path_.string() + ": it became shorter while it was read");
    }
    got += static_cast<std::size_t>(read);
  }
  // Moved only once the piece is complete, so a call after a failure starts at the same offset
  // again.
  position_ += got;
  return std::string_view(buffer_.data(), got);
}

std::string openFailure(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  ::close(descriptor);
  return "";
}

}  // namespace tools
