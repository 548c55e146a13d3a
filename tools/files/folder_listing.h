// The entries of one folder with their kinds and sizes, and a folder's removal, by each system's
// own calls (folder_listing_posix.cpp, folder_listing_win32.cpp): on Windows through the "\\?\"
// form, so that folders deeper than 260 characters work too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct FolderEntry {
  enum class Kind {
    file,          ///< a regular file, or a link to one (size: the file's)
    folder,        ///< a folder
    linkToFolder,  ///< a link to a folder, which a walk does not follow
    brokenLink,    ///< a link that leads nowhere
    other,         ///< anything else: a device, a pipe, an entry whose kind cannot be read
  };
  std::filesystem::path path;  ///< the listed folder's path as given, the entry's name appended
  Kind kind = Kind::other;
  std::uint64_t size = 0;      ///< for files
};

struct FolderListing {
  /// The entries listed, "." and ".." left out, in the system's order.
  std::vector<FolderEntry> entries;
  /// Empty when the whole folder was listed; otherwise the system's reason why it could not
  /// be (opened, or read to its end), `entries` holding what was read before.
  std::string failure;
};

/// Lists `folder`, its entries only (not their contents). Never raises for the folder's sake:
/// a failure is returned in the listing.
FolderListing listFolder(const std::filesystem::path& folder);

/// Removes `folder` with everything in it, links removed but never followed. True when it is
/// gone (or never was); false when something in it could not be removed.
bool removeFolderTree(const std::filesystem::path& folder);

/// True when `path` names a folder (or a link to one); false when it names anything else,
/// nothing, or cannot be reached.
bool isFolder(const std::filesystem::path& path);

}  // namespace tools
