// On Linux a path is used as the author wrote it.
#include "tools/files/author_path.h"

namespace tools {

std::filesystem::path authorPath(const std::string& given) { return given; }

std::filesystem::path absolutePath(const std::filesystem::path& path) { return std::filesystem::absolute(path).lexically_normal(); }

std::filesystem::path longPathForm(const std::filesystem::path& path) { return path; }

std::filesystem::path comparablePath(const std::filesystem::path& path) { return std::filesystem::weakly_canonical(path); }

}  // namespace tools
