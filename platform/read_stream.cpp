// Reading a whole C stream.
#include "platform/read_stream.h"

namespace platform {

std::string readRest(std::FILE* stream) {
  std::string content;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    content.append(buffer, got);
  }
  return content;
}

}  // namespace platform
