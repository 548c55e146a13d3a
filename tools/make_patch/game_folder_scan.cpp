// Walking a game folder, refusing what Windows could not hold and what the tool could not read,
// each named with the system's reason.
#include "tools/make_patch/game_folder_scan.h"

#include <vector>

#include "apply/version_stamp.h"
#include "platform/ascii_case.h"
#include "tools/files/file_chunks.h"
#include "tools/files/folder_listing.h"

namespace tools {

namespace fs = std::filesystem;

// Letters outside ASCII keep their bytes, so two names that differ only in the case of such a
// letter get different keys and are not reported as twins.
std::string lowerCaseName(std::string name) {
  for (char& c : name) c = platform::lowerAscii(c);
  return name;
}

namespace {

std::string quoted(const std::string& relative) { return "\"" + relative + "\""; }

/// Opened and closed at once, so that a file the tool cannot read is named now, with the
/// system's reason, rather than found half-way through the work.
void checkReadable(const fs::path& path, const std::string& label, const std::string& relative) {
  // An empty string means that the file could be opened.
  const std::string failure = openFailure(path);
  if (!failure.empty()) throw PatchInputError(label + ": cannot read " + quoted(relative) + ": " + failure);
}

// Gathers one GameFolder for one scan. The root is set at construction because every relative name
// and message is worked out from it; the first problem found throws, so no partly filled result
// gets out.
class FolderWalk {
 public:
  FolderWalk(const fs::path& root, const std::string& label) : label_(label) { folder_.root = root; }

  GameFolder run() {
    // A stack of folders still to be listed, in place of recursion: list() pushes the subfolders
    // it meets. The order of visits decides only which problem is reported first, since the files
    // end up in a sorted map.
    std::vector<fs::path> pending{folder_.root};
    while (!pending.empty()) {
      // Copied before the pop, and not held by reference, because list() may grow the vector while
      // it still uses this path.
      const fs::path folder = pending.back();
      pending.pop_back();
      list(folder, pending);
    }
    // Moves the result out of the member, so a walk can run only once.
    return std::move(folder_);
  }

 private:
  std::string relativeName(const fs::path& path) const {
    return path.lexically_relative(folder_.root).generic_string();
  }

  [[noreturn]] void cannotList(const fs::path& folder, const std::string& reason) const {
    // The root is given by its full path, since its name relative to itself would be just ".".
    const std::string name = folder == folder_.root ? folder.string() : quoted(relativeName(folder));
    throw PatchInputError(label_ + ": cannot list the folder " + name + ": " + reason);
  }

  void list(const fs::path& folder, std::vector<fs::path>& pending) {
    const FolderListing listing = listFolder(folder);
    for (const FolderEntry& entry : listing.entries) {
      const std::string relative = relativeName(entry.path);
      // Must come before add() turns '/' into '\', after which a backslash in the name itself
      // would look like a separator.
      if (relative.find('\\') != std::string::npos) {
        throw PatchInputError(label_ + ": " + quoted(relative) +
                              " holds a backslash, which Windows reads as a folder separator");
      }
      switch (entry.kind) {
        case FolderEntry::Kind::folder:
          pending.push_back(entry.path);
          break;
        case FolderEntry::Kind::linkToFolder:
          // A link to a folder is not followed: it could lead outside the game, or in a circle.
          break;
        case FolderEntry::Kind::file:
          add(entry, relative);
          break;
        case FolderEntry::Kind::brokenLink:
          throw PatchInputError(label_ + ": cannot read " + quoted(relative) + ": a link to nothing");
        case FolderEntry::Kind::other:
          throw PatchInputError(label_ + ": cannot read " + quoted(relative) + ": not a regular file");
      }
    }
    // Looked at after the entries, so that a problem with an entry that was listed is reported
    // ahead of the listing's own failure.
    if (!listing.failure.empty()) cannotList(folder, listing.failure);
  }

  void add(const FolderEntry& entry, const std::string& relative) {
    GameFile file;
    file.path = entry.path;
    file.name = relative;
    for (char& c : file.name) c = c == '/' ? '\\' : c;
    file.size = entry.size;
    // Done before the version stamp is set apart, so the stamp has to be readable as well.
    checkReadable(file.path, label_, relative);

    // For example, "Data/Map.bin" gets the name "Data\Map.bin" and the key "data\map.bin"; a
    // second file "data/MAP.bin" gets the same key and ends in twins().
    const std::string key = lowerCaseName(file.name);
    if (key == install::VERSION_STAMP_FILE) {
      // twins() does not return, so the first stamp is never overwritten.
      if (folder_.versionStamp) twins(folder_.versionStamp->name, file.name);
      folder_.versionStamp = std::move(file);
      return;
    }
    // file is copied so that its name is still there for the message if the key is taken.
    const auto [existing, added] = folder_.files.emplace(key, file);
    if (!added) twins(existing->second.name, file.name);
  }

  [[noreturn]] void twins(const std::string& one, const std::string& other) const {
    throw PatchInputError(label_ + " holds both " + quoted(one) + " and " + quoted(other) +
                          ", which are one file on Windows");
  }

  std::string label_;
  GameFolder folder_;
};

}  // namespace

// Checks the root first, so that a wrong argument gets its own message and not one about listing.
GameFolder scanGameFolder(const fs::path& root, const std::string& label) {
  if (!isFolder(root)) {
    throw PatchInputError(label + " folder " + root.string() + " does not exist or is not a folder");
  }
  return FolderWalk(root, label).run();
}

}  // namespace tools
