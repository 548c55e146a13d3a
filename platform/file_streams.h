// The stream calls that files are read and written with, each system's own: through its
// system-call table and, on Linux, its path mapping. OutputFile and readTextFile are built on
// them once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform::streams {

// A stream call that fails leaves its reason in errno, on both systems' runtimes.

/// The reason the stream call just made failed: errno, which the caller cleared before the
/// call, or an input/output error when the call left none.
inline std::error_code lastError() {
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

/// The file opened to read, as text or as bytes; null when it cannot be opened or is no
/// regular file.
std::FILE* openForReading(const std::string& path, bool binary = false);

/// The file opened to write ("wb", or "w" for text): created, or truncated. Null on failure.
std::FILE* openForWriting(const std::string& path, bool binary);

/// Writes `size` bytes as one element. The number of whole elements written: 1, or 0.
std::size_t write(std::FILE* stream, const void* bytes, std::size_t size);

/// Flushes and closes; 0, or EOF when either failed.
int close(std::FILE* stream);

/// True when a stream opened for text writes each line feed as CR LF by itself (Windows).
/// Cannot fail.
bool textModeWritesCrLf();

}  // namespace platform::streams
