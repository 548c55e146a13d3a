// The system entry points that the POSIX layer calls, gathered in one table so that tests can
// make any of them fail on demand (the Nth write, one rename) while the rest stay real.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"
#include "platform/scoped_restore.h"

namespace platform::posix {

struct SystemCalls {
  std::FILE* (*fopen)(const char* path, const char* mode);
  std::size_t (*fwrite)(const void* bytes, std::size_t size, std::size_t count, std::FILE* stream);
  int (*fclose)(std::FILE* stream);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*link)(const char* existing, const char* name);
  int (*mkdir)(const char* path, mode_t mode);
  int (*open)(const char* path, int flags);
  int (*fsync)(int file);
  /// Finds a resource attached to the running executable.
  ResourceView (*findResource)(const char* type, unsigned id);
};

/// The table in use. Tests replace entries; ScopedSystemCalls puts them back.
SystemCalls& systemCalls();

/// The real entry points.
SystemCalls realSystemCalls();

/// The real `fopen` for the game's files ("r", "rb", "r+b", "w", "wb", "w+b"): opens without
/// waiting and looks at what it opened, so that a pipe, socket or device at a file's name
/// cannot hold the open or a later write until another program comes. Null (the entry left
/// as it was, but a regular file truncated as the mode asks) when the path cannot be opened or
/// is no regular file. A new file gets 0644 less the umask.
std::FILE* openRegularFile(const char* path, const char* mode);

/// Puts the table as it was back when it goes out of scope.
class ScopedSystemCalls : public ScopedRestore<SystemCalls> {
 public:
  ScopedSystemCalls() : ScopedRestore(systemCalls()) {}
};

}  // namespace platform::posix
