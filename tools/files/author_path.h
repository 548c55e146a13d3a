// A path as the patch author gives it on the command line, turned into the path the tools use
// (author_path_posix.cpp, author_path_win32.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace tools {

/// `given` as the tools use it. On Linux unchanged. On Windows unchanged too while it is short
/// (so that messages name it as written, backslashes, drive letter and all); once its absolute
/// form is long enough that the names inside could pass the 260 characters that Windows' classic
/// calls take, that absolute form with the "\\?\" prefix ("\\?\UNC\" for a share), which the
/// wide calls take up to 32,767 characters.
std::filesystem::path authorPath(const std::string& given);

}  // namespace tools
