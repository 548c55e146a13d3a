// On Linux a path is used as the author wrote it.
#include "tools/files/author_path.h"

namespace tools {

std::filesystem::path authorPath(const std::string& given) { return given; }

}  // namespace tools
