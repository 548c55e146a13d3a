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
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) throw FileReadError("cannot read " + path.string() + ": " + std::strerror(errno));
  struct stat status;
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = errno;
    const bool regular = S_ISREG(status.st_mode);
    ::close(descriptor_);
    throw FileReadError("cannot read " + path.string() + ": " + (regular ? std::strerror(error) : "not a regular file"));
  }
  fileSize_ = static_cast<std::uint64_t>(status.st_size);
  end_ = size ? offset + *size : std::max(fileSize_, offset);
  if (end_ > fileSize_ || end_ < offset) {
    ::close(descriptor_);
    throw FileReadError("cannot read " + path.string() + ": it has " + std::to_string(fileSize_) +
                        " bytes, fewer than the " + std::to_string(end_) + " expected");
  }
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), end_ - offset)));
}

FileChunkReader::~FileChunkReader() { ::close(descriptor_); }

std::string_view FileChunkReader::next() {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - position_));
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t read = ::pread(descriptor_, &buffer_[got], wanted - got, static_cast<off_t>(position_ + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) throw FileReadError("cannot read " + path_.string() + ": " + std::strerror(errno));
    if (read == 0) {
      throw FileReadError("cannot read " + path_.string() + ": it became shorter while it was read");
    }
    got += static_cast<std::size_t>(read);
  }
  position_ += got;
  return std::string_view(buffer_.data(), got);
}

std::string_view MemoryChunkReader::next() {
  const std::string_view piece = bytes_.substr(0, chunkSize_);
  bytes_.remove_prefix(piece.size());
  return piece;
}

GuardedChunkReader::GuardedChunkReader(const std::function<std::unique_ptr<ChunkReader>()>& open,
                                       std::function<void()> onFailure)
    : onFailure_(std::move(onFailure)) {
  try {
    inner_ = open();
  } catch (...) {
    onFailure_();
    throw;
  }
}

std::string_view GuardedChunkReader::next() {
  try {
    return inner_->next();
  } catch (...) {
    onFailure_();
    throw;
  }
}

bool sameChunks(ChunkReader& a, ChunkReader& b) {
  std::string_view left, right;
  for (;;) {
    if (left.empty()) left = a.next();
    if (right.empty()) right = b.next();
    if (left.empty() || right.empty()) return left.empty() && right.empty();
    const std::size_t common = std::min(left.size(), right.size());
    if (left.substr(0, common) != right.substr(0, common)) return false;
    left.remove_prefix(common);
    right.remove_prefix(common);
  }
}

std::uint64_t copyChunks(ChunkReader& reader, const install::ByteSink& sink) {
  std::uint64_t copied = 0;
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
    sink(piece);
    copied += piece.size();
  }
  return copied;
}

}  // namespace tools
