// Windows paths as the author gives them, and the forms to compare them in, where Windows
// resolves what exists.
#include "tools/files/author_path.h"

#include <optional>

#include <windows.h>

namespace tools {

namespace {

bool prefixed(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

/// The path that Windows gives for the open file or folder `path`, links resolved; nothing
/// when it cannot be opened.
std::optional<std::wstring> finalPath(const std::filesystem::path& path) {
  // Backup semantics: a folder opens too.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring text(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
  if (length >= text.size()) {
    text.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(file);
  if (length == 0 || length >= text.size()) return std::nullopt;
  text.resize(length);
  return text;
}

/// `path` without the "\\?\" prefix, "\\?\UNC\" turned back into "\\".
std::wstring unprefixed(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (prefixed(path)) return path.substr(4);
  return path;
}

}  // namespace

std::filesystem::path authorPath(const std::string& given) {
  // The C++ library's calls on Windows take no "\\?\" path, so a long path stays as it is:
  // the tools' manifest declares them long-path aware, which lets Windows 10 and later take it
  // where long paths are enabled; a path given in that form is taken as it is.
  return given;
}

std::filesystem::path absolutePath(const std::filesystem::path& path) {
  return prefixed(path.native()) ? path : std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path longPathForm(const std::filesystem::path& path) {
  if (prefixed(path.native())) return path;
  // GetFullPathNameW takes paths of any length, resolves "." and "..", and turns '/' into '\',
  // none of which Windows does for a path in the "\\?\" form.
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device: no other form
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::filesystem::path comparablePath(const std::filesystem::path& path) {
  // The part that exists is resolved by Windows; the rest is appended as written.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::path(unprefixed(path.native()));
  absolute = std::filesystem::absolute(absolute, error).lexically_normal();
  absolute.make_preferred();
  std::filesystem::path existing = absolute, rest;
  while (!existing.empty()) {
    if (const std::optional<std::wstring> resolved = finalPath(existing)) {
      std::filesystem::path result(unprefixed(*resolved));
      return rest.empty() ? result : (result / rest).lexically_normal();
    }
    if (existing == existing.parent_path()) break;
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  return absolute;
}

}  // namespace tools
