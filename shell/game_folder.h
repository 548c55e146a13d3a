// Finding the game's installation folder: the current folder, the registry, or the user.
#pragma once

#include <string>

namespace install {

/// The game folder: ".\" when the current folder holds the game, the folder of the registry's
/// "InstallPath" file, or the user's choice. Empty when none was found.
std::string findGameFolder();

}  // namespace install
