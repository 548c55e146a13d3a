// Walking a game folder with std::filesystem, refusing what Windows could not hold.
#include "tools/game_folder_scan.h"

#include <system_error>

#include "apply/version_stamp.h"
#include "platform/ascii_case.h"

namespace tools {

namespace fs = std::filesystem;

// Changes ASCII letters only, byte by byte, so the length stays the same. The scan below uses the
// result as its key, while GameFile::name keeps the letter case found on disk.
std::string lowerCaseName(std::string name) {
  for (char& c : name) c = platform::lowerAscii(c);
  return name;
}

GameFolder scanGameFolder(const fs::path& root, const std::string& label) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    throw PatchInputError(label + " folder " + root.string() + " does not exist or is not a folder");
  }
  GameFolder folder;
  folder.root = root;
  fs::recursive_directory_iterator walk(root, error);
  // A failure to open the root or to step onward sets error and ends the loop just as the end of
  // the walk does; the check after the loop tells the two apart.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (relative.find('\\') != std::string::npos) {
      throw PatchInputError(label + ": \"" + relative +
                            "\" holds a backslash, which Windows reads as a folder separator");
    }
    std::error_code kindError;
    // is_directory follows links, so a link to a folder is skipped here too, and the iterator by
    // default does not descend into it.
    if (entry.is_directory(kindError)) continue;
    if (!entry.is_regular_file(kindError)) {
      throw PatchInputError(label + ": cannot read \"" + relative + "\": " +
                            (entry.is_symlink() ? "a link to nothing" : "not a regular file"));
    }
    GameFile file;
    file.path = entry.path();
    file.name = relative;
    // The backslash check above keeps this unambiguous: a Linux file called "a\b" would otherwise
    // get the same name as "b" in folder "a".
    for (char& c : file.name) c = c == '/' ? '\\' : c;
    file.size = entry.file_size(kindError);
    if (kindError) throw PatchInputError(label + ": cannot read \"" + relative + "\": " + kindError.message());

    const std::string key = lowerCaseName(file.name);
    // The key is the whole relative name, so a file of this name in a subfolder counts as an
    // ordinary file.
    if (key == install::VERSION_STAMP_FILE) {
      if (folder.versionStamp) {
        throw PatchInputError(label + " holds both \"" + folder.versionStamp->name + "\" and \"" +
                              file.name + "\", which are one file on Windows");
      }
      folder.versionStamp = std::move(file);
      continue;
    }
    // Copied, not moved, because the message below still needs file.name; on a clash the map keeps
    // the earlier entry.
    const auto [existing, added] = folder.files.emplace(key, file);
    if (!added) {
      throw PatchInputError(label + " holds both \"" + existing->second.name + "\" and \"" +
                            file.name + "\", which are one file on Windows");
    }
  }
  if (error) {
    throw PatchInputError(label + ": cannot list a folder in " + root.string() + ": " +
                          error.message());
  }
  return folder;
}

}  // namespace tools
