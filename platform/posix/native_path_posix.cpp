// Backslash separators and case-insensitive lookup of existing names.
#include "platform/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace platform::posix {

namespace {

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool equalIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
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

}  // namespace

std::string nativePath(const std::string& path) {
  std::string result;
  std::size_t start = 0;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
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
