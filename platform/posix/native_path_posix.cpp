// Backslash separators, Wine drive letters and case-insensitive lookup of existing names.
#include "platform/posix/native_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/ascii_case.h"

namespace platform::posix {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

/// The entry of `folder` whose name equals `name` but for letter case, or `name` itself.
std::string resolveComponent(const std::string& folder, const std::string& name) {
  if (name == "." || name == ".." || exists(folder + name)) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                         ::closedir);
  if (!dir) return name;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (equalIgnoringAsciiCase(name, entry->d_name)) return entry->d_name;
  }
  return name;
}

bool hasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

/// Where the prefix's drive leads, ending in '/', or "" when the prefix has no such drive.
/// Wine names its drive links in lower case ("c:" -> ../drive_c, "z:" -> /).
std::string driveRoot(char letter) {
  const std::string prefix = winePrefix();
  if (prefix.empty()) return "";
  const std::string link = prefix + "/dosdevices/" + lowerAscii(letter) + ":";
  char resolved[PATH_MAX];
  if (!::realpath(link.c_str(), resolved)) return "";
  std::string root = resolved;
  if (root.back() != '/') root += '/';
  return root;
}

}  // namespace

std::string winePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix && *prefix) return prefix;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.wine";
  return "";
}

std::string nativePath(const std::string& path) {
  std::string result;
  std::size_t start = 0;
  if (hasDriveLetter(path)) {
    result = driveRoot(path[0]);
    // The root already ends in '/', so the separator after the colon is taken as read.
    if (!result.empty()) start = path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
  }
  if (start == 0 && !path.empty() && isSeparator(path[0])) {
    result = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      result += resolveComponent(result, component);
    }
    if (end < path.size()) result += '/';
    start = end + 1;
  }
  return result;
}

}  // namespace platform::posix
