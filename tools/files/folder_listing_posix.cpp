// Listing and removing a folder on Linux through std::filesystem, which reads it with readdir
// and stat.
#include "tools/files/folder_listing.h"

#include <system_error>

namespace tools {

namespace fs = std::filesystem;

namespace {

FolderEntry entryOf(const fs::directory_entry& found) {
  FolderEntry entry;
  entry.path = found.path();
  std::error_code error;
  // Kinds as stat() gives them (links followed), the link itself asked for after.
  if (found.is_directory(error)) {
    entry.kind = found.is_symlink(error) ? FolderEntry::Kind::linkToFolder : FolderEntry::Kind::folder;
  } else if (found.is_regular_file(error)) {
    entry.size = found.file_size(error);
    entry.kind = error ? FolderEntry::Kind::other : FolderEntry::Kind::file;
  } else {
    entry.kind = found.is_symlink(error) && !found.exists(error) ? FolderEntry::Kind::brokenLink
                                                                 : FolderEntry::Kind::other;
  }
  return entry;
}

}  // namespace

FolderListing listFolder(const fs::path& folder) {
  FolderListing listing;
  std::error_code error;
  fs::directory_iterator walk(folder, error);
  for (; !error && walk != fs::directory_iterator(); walk.increment(error)) listing.entries.push_back(entryOf(*walk));
  if (error) listing.failure = error.message();
  return listing;
}

bool removeFolderTree(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  return !error;
}

bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace tools
