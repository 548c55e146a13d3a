// Windows-style names mapped to the Linux file system.
#pragma once

#include <string>

namespace platform::posix {

/// The Linux path for a payload or Windows path: backslashes separate folders, and a
/// component that matches an existing entry only by letter case resolves to that entry, as it
/// would on Windows. Components that do not exist yet are kept as written.
std::string nativePath(const std::string& path);

}  // namespace platform::posix
