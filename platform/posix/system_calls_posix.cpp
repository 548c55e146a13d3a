// The table of system entry points, filled with the real ones.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/attached_resources.h"

namespace platform::posix {

namespace {

/// As the Windows installer leaves a new file: readable by all, written by its owner.
constexpr mode_t NEW_FILE_MODE = 0644;

/// The open(2) flags for a stream mode; -1 for a mode the installer never uses.
int openFlags(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return update ? O_RDWR : O_RDONLY;
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default: return -1;
  }
}

}  // namespace

std::FILE* openRegularFile(const char* path, const char* mode) {
  const int flags = openFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK: a pipe without a reader refuses a writer at once, and one opened to read
  // waits for nobody; fstat then tells what was opened before anything reads or writes it.
  const int file = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, NEW_FILE_MODE);
  if (file < 0) return nullptr;
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(file, mode);
  if (!stream) ::close(file);
  return stream;
}

SystemCalls realSystemCalls() {
  return SystemCalls{
      openRegularFile,
      [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
        return std::fwrite(bytes, size, count, stream);
      },
      [](std::FILE* stream) { return std::fclose(stream); },
      [](const char* from, const char* to) { return std::rename(from, to); },
      [](const char* path) { return ::unlink(path); },
      [](const char* existing, const char* name) { return ::link(existing, name); },
      [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
      [](const char* path, int flags) { return ::open(path, flags); },
      [](int file) { return ::fsync(file); },
      findAttachedResource,
  };
}

SystemCalls& systemCalls() {
  static SystemCalls calls = realSystemCalls();
  return calls;
}

}  // namespace platform::posix
