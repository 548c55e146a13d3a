// Opening a file to read on Windows, shared by the readers in pieces and the mapped views.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "tools/files/author_path.h"
#include "tools/files/file_chunks.h"
#include "tools/files/windows_reason_win32.h"

namespace tools {

/// `path` opened to read through the "\\?\" form of its path, however deep; others may read,
/// write or rename the file meanwhile, as on Linux. INVALID_HANDLE_VALUE when it cannot be.
inline HANDLE openForReading(const std::filesystem::path& path) {
  return CreateFileW(longPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// An open file and its size; the caller closes the handle.
struct FileToRead {
  HANDLE handle;
  std::uint64_t size;
};

/// `path` opened to read, with its size. Raises FileReadError with the system's reason, or
/// "not a regular file" for a folder.
inline FileToRead openFileToRead(const std::filesystem::path& path) {
  const HANDLE file = openForReading(path);
  if (file == INVALID_HANDLE_VALUE) throw FileReadError("cannot read " + path.string() + ": " + windowsReason(GetLastError()));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const DWORD error = GetLastError();
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(file);
    throw FileReadError("cannot read " + path.string() + ": " + (folder ? "not a regular file" : windowsReason(error)));
  }
  return {file, (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

}  // namespace tools
