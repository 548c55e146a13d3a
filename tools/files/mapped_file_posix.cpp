// Read-only mappings; an empty file needs none.
#include "tools/files/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

// Opens the file only long enough to map it: the mapping outlives the descriptor, so data_ and
// size_ are all the object keeps. An empty file leaves data_ null, which the other two methods
// test before they touch the mapping.
MappedFile::MappedFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileReadError("cannot read " + path.string() + ": " + std::strerror(errno));
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw FileReadError("cannot read " + path.string() + ": " +
                        (S_ISREG(status.st_mode) ? std::strerror(error) : "not a regular file"));
  }
  size_ = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of zero.
  if (size_ > 0) {
    void* view = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      throw FileReadError("cannot read " + path.string() + ": " + std::strerror(error));
    }
    data_ = static_cast<const char*>(view);
  }
  ::close(fd);
}

// The address range stays mapped, so views from bytes() remain valid afterwards.
void MappedFile::dropResidentPages() const {
  // The mapping is private and never written, so its pages hold nothing but the file's bytes.
  if (data_) ::madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
}

// Views taken from bytes() dangle from here on.
MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace tools
