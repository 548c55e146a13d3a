// The game folder as a Linux user types it: where it is on this system, and whether it holds
// the game. The prompt that asks for it is front_end.h's browseForGameFolder.
#pragma once

#include <string>

namespace install {

/// The Linux folder that `typed` names: "~/" is the home folder, a Windows path goes through
/// the Wine prefix's drives, a relative one is taken from the current folder.
std::string nativeFolder(const std::string& typed);

/// Why `folder` cannot be patched ("No such folder: <shownAs>", ...), or "" when it holds
/// the game.
std::string whyNotGameFolder(const std::string& folder, const std::string& shownAs);

}  // namespace install
