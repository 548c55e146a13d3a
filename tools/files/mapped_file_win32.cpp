// Read-only views of a file mapping; an empty file needs none (Windows maps no empty file).
#include "tools/files/mapped_file.h"

#include <windows.h>

#include "tools/files/author_path.h"
#include "tools/files/windows_reason_win32.h"

namespace tools {

MappedFile::MappedFile(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(longPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FileReadError("cannot read " + path.string() + ": " + windowsReason(GetLastError()));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    const DWORD error = GetLastError();
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(file);
    throw FileReadError("cannot read " + path.string() + ": " + (folder ? "not a regular file" : windowsReason(error)));
  }
  size_ = static_cast<std::size_t>((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow);
  if (size_ > 0) {
    // The view keeps the mapping, and the mapping the file, open: both handles can go now.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    const DWORD error = GetLastError();
    if (mapping) CloseHandle(mapping);
    if (!view) {
      CloseHandle(file);
      throw FileReadError("cannot read " + path.string() + ": " + windowsReason(error));
    }
    data_ = static_cast<const char*>(view);
  }
  CloseHandle(file);
}

void MappedFile::dropResidentPages() const {
  // Unlocking pages that were never locked takes them out of the working set: the view is
  // read-only, so Windows reads them from the file again when they are touched.
  if (data_) VirtualUnlock(const_cast<char*>(data_), size_);
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

}  // namespace tools
