// The table of system entry points, filled with the real ones.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/attached_resources.h"

namespace platform::posix {

SystemCalls realSystemCalls() {
  return SystemCalls{
      [](const char* path, const char* mode) { return std::fopen(path, mode); },
      [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
        return std::fwrite(bytes, size, count, stream);
      },
      [](std::FILE* stream) { return std::fclose(stream); },
      [](const char* from, const char* to) { return std::rename(from, to); },
      [](const char* path) { return ::unlink(path); },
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
