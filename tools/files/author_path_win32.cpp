// Long Windows paths in the "\\?\" form, which turns off the classic 260-character limit of the
// wide calls that std::filesystem and the tools' own Windows files make.
#include "tools/files/author_path.h"

namespace tools {

namespace {

/// Past this length of the absolute path a folder's contents are likely to pass 260 characters.
constexpr std::size_t LONG_FROM = 100;

bool prefixed(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

}  // namespace

std::filesystem::path authorPath(const std::string& given) {
  const std::filesystem::path path(given);
  if (prefixed(path.native())) return path;
  std::error_code error;
  // The "\\?\" form is taken literally: separators must be backslashes, "." and ".." resolved.
  std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  if (error || absolute.native().size() <= LONG_FROM) return path;
  absolute.make_preferred();
  const std::wstring& text = absolute.native();
  if (text.rfind(L"\\\\", 0) == 0) return std::filesystem::path(L"\\\\?\\UNC\\" + text.substr(2));
  return std::filesystem::path(L"\\\\?\\" + text);
}

}  // namespace tools
