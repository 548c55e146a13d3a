// Scratch folders of a random name made with CreateDirectoryW, and a console control handler
// that removes them on Ctrl-C, Ctrl-Break, the console's window closed, a log-off or a
// shut-down. Windows runs the handler on a thread of its own, so the removal is ordinary code.
#include "tools/make_patch/scratch_folder.h"

#include <windows.h>
#include <psapi.h>

#include <random>
#include <set>
#include <string>

#include "tools/files/author_path.h"
#include "tools/files/folder_listing.h"
#include "tools/files/windows_reason_win32.h"
#include "tools/make_patch/game_folder_scan.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

/// How Windows ends a process stopped from its console.
constexpr UINT STOPPED_FROM_CONSOLE = 0xC000013A;

// The handler has no other way to reach the folders of the objects alive, so they are listed
// here, under this lock, which also holds the handler off while taken.
std::mutex registryLock;
std::set<fs::path>& liveFolders() {
  static std::set<fs::path> folders;
  return folders;
}

const char* eventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console's closing";
    default: return "the session's end";
  }
}

BOOL WINAPI removeAndStop(DWORD event) {
  cancelWorkForStop();
  const std::lock_guard<std::mutex> hold(registryLock);
  for (const fs::path& folder : liveFolders()) {
    // Windows removes no folder that is a process's current one.
    SetCurrentDirectoryW(folder.parent_path().c_str());
    // Threads still at work may hold a file open or add one while the folder is emptied: a
    // few rounds, a moment apart.
    for (int round = 0; round < 20 && !removeFolderTree(folder); ++round) Sleep(50);
  }
  // Written and ended below the C library, whose locks another thread may hold; the lock here
  // stays taken, so nothing else runs to its end.
  const std::string said = std::string("\nmake_patch: stopped by ") + eventName(event) +
                           "; its scratch folders are removed, nothing written\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), STOPPED_FROM_CONSOLE);
  return TRUE;
}

std::string randomSuffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += letters[device() % (sizeof letters - 1)];
  return suffix;
}

}  // namespace

ScratchFolder::ScratchFolder(const fs::path& output) {
  const fs::path parent = output.parent_path();
  const std::string stem = "." + output.filename().string() + ".make_patch-";
  const std::lock_guard<std::mutex> hold(registryLock);
  for (int attempt = 0;; ++attempt) {
    const fs::path candidate = parent / (stem + randomSuffix());
    if (CreateDirectoryW(longPathForm(candidate).c_str(), nullptr)) {
      path_ = candidate;
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 100) {
      throw PatchInputError("cannot make a scratch folder in " + parent.string() + ": " + windowsReason(error));
    }
  }
  // Kept in the long form, which the handler's removal and the one below hand to the system
  // however deep the folder lies.
  liveFolders().insert(longPathForm(path_));
}

ScratchFolder::~ScratchFolder() {
  const std::lock_guard<std::mutex> hold(registryLock);
  const fs::path folder = longPathForm(path_);
  removeFolderTree(folder);
  liveFolders().erase(folder);
}

bool removeScratchOnSignals() { return SetConsoleCtrlHandler(removeAndStop, TRUE) != 0; }

std::unique_lock<std::mutex> holdSignals() { return std::unique_lock<std::mutex>(registryLock); }

void checkFreeSpace(const fs::path& folder, std::uint64_t needed, const std::string& purpose) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return;
  if (available.QuadPart < needed) {
    throw PatchInputError("the disk holding " + folder.parent_path().string() + " is full: " +
                          std::to_string(available.QuadPart) + " bytes free, " + purpose + " need at least " +
                          std::to_string(needed));
  }
}

std::uint64_t diskBytes(const fs::path& folder, bool ownOnly) {
  std::uint64_t total = 0;
  for (const FolderEntry& entry : listFolder(folder).entries) {
    if (entry.kind == FolderEntry::Kind::folder) total += diskBytes(entry.path, ownOnly);
    if (entry.kind != FolderEntry::Kind::file) continue;
    const HANDLE file = CreateFileW(longPathForm(entry.path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        !standard.Directory && (!ownOnly || standard.NumberOfLinks == 1)) {
      total += static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    }
    CloseHandle(file);
  }
  return total;
}

std::uint64_t peakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

std::string writeFailure(const fs::path& file, const std::error_code& error) {
  // Windows' own errors come in the system's category, the C library's in the generic one.
  const bool windows = error.category() == std::system_category();
  const bool full = windows ? error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL
                            : error == std::errc::no_space_on_device;
  if (full) {
    return "the disk holding " + file.parent_path().string() + " is full (writing " + file.filename().string() + ")";
  }
  return "cannot write " + file.string() + ": " +
         (windows ? windowsReason(static_cast<DWORD>(error.value())) : error.message());
}

fs::path runningExecutable() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      throw fs::filesystem_error("cannot name the running executable",
                                 std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    if (length < name.size()) return fs::path(name.substr(0, length));
    name.resize(name.size() * 2);
  }
}

}  // namespace tools
