// Reading a whole text file, on either system's stream calls.
#include "platform/platform.h"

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

}  // namespace platform
