// The files of a game folder as the installer names them: paths relative to the folder with
// backslashes, one file per name whatever its letter case, as on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tools {

/// Raised for input that make_patch cannot turn into a patch; the message says what and where.
struct PatchInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GameFile {
  std::filesystem::path path;  ///< where it is read from
  std::string name;            ///< relative to the game folder, with backslashes
  std::uint64_t size = 0;
};

struct GameFolder {
  std::filesystem::path root;
  /// Every file but the version stamp, by its name with ASCII letters lower-cased.
  std::map<std::string, GameFile> files;
  /// "curver.txt" at the top, in any letter case.
  std::optional<GameFile> versionStamp;
};

/// `name` with 'A'-'Z' turned to 'a'-'z', as names are matched on Windows and by the installer.
std::string lowerCaseName(std::string name);

/// Lists the folder. `label` ("OLD", "NEW") goes into messages. Raises PatchInputError when the
/// folder is missing or not a folder, a folder in it cannot be listed, an entry is neither a
/// readable file nor a folder, a name holds a backslash, or two names differ only in letter
/// case; the message names the file or folder and gives the system's reason.
GameFolder scanGameFolder(const std::filesystem::path& root, const std::string& label);

}  // namespace tools
