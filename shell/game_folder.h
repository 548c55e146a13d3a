// Finding the game's installation folder: the current folder, the registry, or the user.
#pragma once

#include <string>

#include "package/messages.h"

namespace install {

/// The game folder: ".\" when the current folder holds the game, the folder of the registry's
/// "InstallPath" file, or the user's choice (the browser shows MSG_CHOOSE_FOLDER). Empty when
/// none was found.
std::string findGameFolder(const MessageTable& messages);

/// True when `folder` holds the game: both probe entries, "zorva.exe" and "data\game.ini",
/// exist in it, each as a file or a folder, found as the system finds names (on Linux in any
/// letter case).
bool folderHoldsGame(const std::string& folder);

}  // namespace install
