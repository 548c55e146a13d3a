// The game this installer patches, as the installer finds it: its executable's name, the two
// entries that mark its folder, and its registry values.
#pragma once

namespace install {

/// The game's executable: a process of this name means the game runs.
inline constexpr char GAME_EXE_NAME[] = "zorva.exe";

/// The entries that mark the game's folder, relative to it (each a file or a folder).
inline constexpr char GAME_EXE_PROBE[] = "\\zorva.exe";
inline constexpr char GAME_INI_PROBE[] = "\\data\\game.ini";

/// Under the current user's hive: "InstallPath" names the game's executable (its folder is the
/// game's), "aPaths" lists folders separated by '?', the first of which the browser opens on.
inline constexpr char GAME_KEY[] = "Software\\Brelvane\\Quillmoor";
inline constexpr char INSTALL_PATH_VALUE[] = "InstallPath";
inline constexpr char COMMON_KEY[] = "Software\\Brelvane\\Quillmoor\\Common";
inline constexpr char PATHS_VALUE[] = "aPaths";

}  // namespace install
