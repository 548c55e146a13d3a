// Walking a game folder with std::filesystem, refusing what Windows could not hold and what
// the tool could not read, each named with the system's reason.
#include "tools/make_patch/game_folder_scan.h"

#include <system_error>
#include <vector>

#include "apply/version_stamp.h"
#include "platform/ascii_case.h"
#include "tools/files/file_chunks.h"

namespace tools {

namespace fs = std::filesystem;

std::string lowerCaseName(std::string name) {
  for (char& c : name) c = platform::lowerAscii(c);
  return name;
}

namespace {

std::string quoted(const std::string& relative) { return "\"" + relative + "\""; }

/// Opened and closed at once, so that a file the tool cannot read is named now, with the
/// system's reason, rather than found half-way through the work.
void checkReadable(const fs::path& path, const std::string& label, const std::string& relative) {
  const std::string failure = openFailure(path);
  if (!failure.empty()) throw PatchInputError(label + ": cannot read " + quoted(relative) + ": " + failure);
}

class FolderWalk {
 public:
  FolderWalk(const fs::path& root, const std::string& label) : label_(label) { folder_.root = root; }

  GameFolder run() {
    std::vector<fs::path> pending{folder_.root};
    while (!pending.empty()) {
      const fs::path folder = pending.back();
      pending.pop_back();
      list(folder, pending);
    }
    return std::move(folder_);
  }

 private:
  std::string relativeName(const fs::path& path) const {
    return path.lexically_relative(folder_.root).generic_string();
  }

  [[noreturn]] void cannotList(const fs::path& folder, const std::error_code& error) const {
    const std::string name = folder == folder_.root ? folder.string() : quoted(relativeName(folder));
    throw PatchInputError(label_ + ": cannot list the folder " + name + ": " + error.message());
  }

  void list(const fs::path& folder, std::vector<fs::path>& pending) {
    std::error_code error;
    fs::directory_iterator walk(folder, error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
      const fs::directory_entry& entry = *walk;
      const std::string relative = relativeName(entry.path());
      if (relative.find('\\') != std::string::npos) {
        throw PatchInputError(label_ + ": " + quoted(relative) +
                              " holds a backslash, which Windows reads as a folder separator");
      }
      std::error_code kindError;
      if (entry.is_directory(kindError)) {
        // A link to a folder is not followed: it could lead outside the game, or in a circle.
        if (!entry.is_symlink(kindError)) pending.push_back(entry.path());
        continue;
      }
      if (!entry.is_regular_file(kindError)) {
        throw PatchInputError(label_ + ": cannot read " + quoted(relative) + ": " +
                              (entry.is_symlink() ? "a link to nothing" : "not a regular file"));
      }
      add(entry, relative);
    }
    if (error) cannotList(folder, error);
  }

  void add(const fs::directory_entry& entry, const std::string& relative) {
    GameFile file;
    file.path = entry.path();
    file.name = relative;
    for (char& c : file.name) c = c == '/' ? '\\' : c;
    std::error_code sizeError;
    file.size = entry.file_size(sizeError);
    if (sizeError) throw PatchInputError(label_ + ": cannot read " + quoted(relative) + ": " + sizeError.message());
    checkReadable(file.path, label_, relative);

    const std::string key = lowerCaseName(file.name);
    if (key == install::VERSION_STAMP_FILE) {
      if (folder_.versionStamp) twins(folder_.versionStamp->name, file.name);
      folder_.versionStamp = std::move(file);
      return;
    }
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

GameFolder scanGameFolder(const fs::path& root, const std::string& label) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    throw PatchInputError(label + " folder " + root.string() + " does not exist or is not a folder");
  }
  return FolderWalk(root, label).run();
}

}  // namespace tools
