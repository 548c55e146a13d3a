// Listing and removing a folder on Windows with FindFirstFileExW through the "\\?\" form of its
// path: the C runtime's own listing (_wopendir) goes through buffers of 260 characters, which a
// game folder's deeper files outgrow.
#include "tools/files/folder_listing.h"

#include <windows.h>

#include "tools/files/author_path.h"
#include "tools/files/windows_reason_win32.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

bool isDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

/// A link's target's kind and size, the way a program that opens the link sees it: a link
/// whose target cannot be opened leads nowhere.
void followLink(const fs::path& link, FolderEntry& entry) {
  const HANDLE file = CreateFileW(longPathForm(link).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    entry.kind = FolderEntry::Kind::brokenLink;
    return;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = FolderEntry::Kind::linkToFolder;
  } else {
    entry.kind = FolderEntry::Kind::file;
    entry.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  }
}

/// The entry found, its kind and size from the attributes the search gave; a reparse point (a
/// symbolic link or a junction) followed to its target.
FolderEntry entryOf(const fs::path& folder, const WIN32_FIND_DATAW& found) {
  FolderEntry entry;
  entry.path = folder / found.cFileName;
  const DWORD attributes = found.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    followLink(entry.path, entry);
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = FolderEntry::Kind::folder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    entry.kind = FolderEntry::Kind::other;
  } else {
    entry.kind = FolderEntry::Kind::file;
    entry.size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  }
  return entry;
}

}  // namespace

FolderListing listFolder(const fs::path& folder) {
  FolderListing listing;
  // The search pattern is the folder's long form with "\*" behind it.
  std::wstring pattern = longPathForm(folder).native();
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // Not even "." found: an empty drive's root, which has no such entries.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) listing.failure = windowsReason(error);
    return listing;
  }
  do {
    if (!isDotEntry(found.cFileName)) listing.entries.push_back(entryOf(folder, found));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) listing.failure = windowsReason(error);
  return listing;
}

bool removeFolderTree(const fs::path& folder) {
  // Only the system's own calls, on the long form, so that a console control handler may call
  // it too: the C++ library's take locks that the interrupted threads may hold.
  const std::wstring root = longPathForm(folder).native();
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (isDotEntry(found.cFileName)) continue;
      const std::wstring path = root + L"\\" + found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        removeFolderTree(path);
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(path.c_str());  // a junction or a link to a folder: the link alone
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(root.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool isFolder(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(longPathForm(path).c_str(), GetFileExInfoStandard, &attributes)) return false;
  if (!(attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  FolderEntry target;
  followLink(path, target);
  return target.kind == FolderEntry::Kind::linkToFolder;
}

}  // namespace tools
