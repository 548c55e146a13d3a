// The signer run by CreateProcessW with its standard handles given (a pipe for the password, the
// transcript file for its words); the private folder is one of a random name in the user's own
// temporary folder, which other users cannot enter.
#include "tools/attaching/signer_process.h"

#include <windows.h>

#include <cstdlib>
#include <random>

#include "tools/attaching/code_signing.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

/// `argument` quoted as the C runtime's command-line parser reads it back: backslashes doubled
/// only before a quote, quotes escaped.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::string findOnPath(const std::string& name) {
  const wchar_t* path = _wgetenv(L"PATH");
  const std::wstring folders = path ? path : L"";
  const fs::path program = fs::path(name).replace_extension(".exe");
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(L';', start), folders.size());
    const std::wstring folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / program;
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return "";
}

int runWithInput(const std::vector<std::string>& arguments, const std::string& input, const fs::path& transcript) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherited, 0)) return -1;
  SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle words(CreateFileW(transcript.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (words.get() == INVALID_HANDLE_VALUE) return -1;

  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    commandLine += (commandLine.empty() ? L"" : L" ") + quoted(fs::path(argument).wstring());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd.get();
  startup.hStdOutput = words.get();
  startup.hStdError = words.get();
  PROCESS_INFORMATION child{};
  const std::wstring program = fs::path(arguments.front()).wstring();
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &child)) {
    return -1;
  }
  readEnd.close();
  words.close();
  // The password is short, far below a pipe's capacity: the write does not wait for a reader.
  DWORD written = 0;
  if (!input.empty()) WriteFile(writeEnd.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  writeEnd.close();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  const bool known = GetExitCodeProcess(child.hProcess, &status) != 0;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return known ? static_cast<int>(status) : -1;
}

fs::path makePrivateFolder() {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) throw SigningError("cannot make a temporary folder");
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = temporary / ("make_patch_sign." + std::to_string(device()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw SigningError("cannot make a temporary folder");
}

}  // namespace tools
