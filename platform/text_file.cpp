// Reading a whole text file, and asking why a file cannot be read, on either system's stream
// calls.
#include "platform/platform.h"

#include <cerrno>

#include "platform/file_streams.h"

namespace platform {

std::optional<std::string> readTextFile(const std::string& path) {
  std::FILE* stream = streams::openForReading(path);
  if (!stream) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    content.append(buffer, got);
  }
  std::fclose(stream);
  return content;
}

std::error_code whyNotReadable(const std::string& path) {
  errno = 0;
  std::FILE* stream = streams::openForReading(path);
  if (!stream) return streams::lastError();
  std::fclose(stream);
  return {};
}

}  // namespace platform
