// File services on Windows: the ANSI calls, with paths passed unchanged, through the
// system-call table where they can fail.
#include "platform/platform.h"

#include <windows.h>

#include <sys/stat.h>

#include <system_error>

#include "platform/file_streams.h"
#include "platform/win32/system_calls.h"

namespace platform {

using win32::systemCalls;

bool createFolder(const std::string& path) {
  return systemCalls().createDirectory(path.c_str(), nullptr) != 0;
}

bool removeEmptyFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

namespace {

/// The reason GetLastError gives for the call that just failed.
std::error_code lastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace

std::error_code removeFile(const std::string& path) {
  return systemCalls().deleteFile(path.c_str()) != 0 ? std::error_code() : lastError();
}

std::error_code replaceFile(const std::string& staging, const std::string& target) {
  // One step: a failed replacement leaves the target whole. A read-only target is refused.
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk, so that a power cut
  // after the commit has marked itself done cannot take a replacement back.
  return systemCalls().moveFileEx(staging.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
             ? std::error_code()
             : lastError();
}

std::error_code keepOldContent(const std::string& target, const std::string& backup) {
  // A backup left by an earlier run names old content of no use now.
  systemCalls().deleteFile(backup.c_str());
  // NTFS gives a file a second name at no cost; FAT and some network shares have no hard
  // links, and there the old content is copied and written through to the disk.
  if (systemCalls().createHardLink(backup.c_str(), target.c_str(), nullptr) != 0) return {};
  if (systemCalls().copyFile(target.c_str(), backup.c_str(), FALSE) == 0) return lastError();
  return flushFileToDisk(backup);
}

bool isHeldForAMoment(const std::error_code& reason) {
  // A scanner or an indexer that opened the file without sharing its deletion makes a rename
  // fail with one of these until it lets go; a read-only target was refused before.
  if (reason.category() != std::system_category()) return false;
  switch (reason.value()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

std::error_code flushFileToDisk(const std::string& path) {
  // Shared every way: a flush may run on its own thread beside the worker's opens.
  HANDLE file = systemCalls().createFile(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  const std::error_code failed =
      systemCalls().flushFileBuffers(file) != 0 ? std::error_code() : lastError();
  CloseHandle(file);
  return failed;
}

// NTFS journals its folders: a completed rename survives a power cut without help.
void flushFolderToDisk(const std::string&) {}

std::error_code whyNotReplaceable(const std::string& target) {
  // Windows refuses to open a read-only file for writing; Wine (as root) does not, so the
  // attribute is asked first and both refuse it alike.
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return std::error_code(ERROR_ACCESS_DENIED, std::system_category());
  }
  // Writing and deletion, shared with nobody: refused for a folder, and for a file that
  // another program holds open without allowing this.
  HANDLE file = systemCalls().createFile(target.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return std::error_code(static_cast<int>(error), std::system_category());
  }
  CloseHandle(file);
  return {};
}

bool entryExists(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool isRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

EntryKind entryKind(const std::string& path) {
  struct _stat status;
  if (_stat(path.c_str(), &status) != 0) return EntryKind::missing;
  return (status.st_mode & _S_IFDIR) ? EntryKind::folder : EntryKind::file;
}

namespace streams {

std::FILE* openForReading(const std::string& path, bool binary) {
  return std::fopen(path.c_str(), binary ? "rb" : "r");
}

std::FILE* openForWriting(const std::string& path, bool binary) {
  return systemCalls().fopen(path.c_str(), binary ? "wb" : "w");
}

std::size_t write(std::FILE* stream, const void* bytes, std::size_t size) {
  return systemCalls().fwrite(bytes, size, 1, stream);
}

int close(std::FILE* stream) { return systemCalls().fclose(stream); }

bool textModeWritesCrLf() { return true; }

}  // namespace streams

bool setCurrentFolder(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

std::string currentFolder() {
  char buffer[400];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace platform
