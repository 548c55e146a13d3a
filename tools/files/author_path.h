// A path as the patch author gives it on the command line, turned into the path the tools use
// (author_path_posix.cpp, author_path_win32.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace tools {

/// `given` as the tools use it: as written, backslashes, drive letter and all, so that messages
/// name it so. On Windows the tools' manifest makes paths longer than 260 characters work
/// where the system allows them (Windows 10 1607 and later, long paths enabled).
std::filesystem::path authorPath(const std::string& given);

/// `path` made absolute against the current folder, "." and ".." resolved; on Windows a path in the "\\?\" form is
/// absolute already (the C++ library would mistake it for one on the current drive).
std::filesystem::path absolutePath(const std::filesystem::path& path);

/// `path` in the form to hand to the system's own calls: on Windows its absolute path in the
/// "\\?\" form ("\\?\UNC\" for a share), which no 260-character limit applies to; as it
/// is elsewhere.
std::filesystem::path longPathForm(const std::filesystem::path& path);

/// `path` in a form to compare with another path so made, to tell whether one lies in the
/// other: absolute, links resolved as far as the path exists, without the "\\?\" prefix on
/// Windows. Not for opening files.
std::filesystem::path comparablePath(const std::filesystem::path& path);

}  // namespace tools
