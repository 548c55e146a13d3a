// Read-only views of a file mapping; an empty file needs none (Windows maps no empty file).
#include "tools/files/mapped_file.h"

#include <windows.h>

#include "tools/files/file_to_read_win32.h"
#include "tools/files/windows_reason_win32.h"

namespace tools {

MappedFile::MappedFile(const std::filesystem::path& path) {
  const FileToRead opened = openFileToRead(path);
  const HANDLE file = opened.handle;
  size_ = static_cast<std::size_t>(opened.size);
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
