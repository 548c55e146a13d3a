// The three sources of the game folder as a seam: the real registry and folder browser, or
// stand-ins in tests. The search itself is the same either way.
#pragma once

#include <functional>
#include <string>

namespace install {

struct GameFolderSources {
  /// The REG_SZ value under the current user's key, or "" on any failure.
  std::function<std::string(const char* key, const char* value)> readRegistryString;
  /// The folder the user chose starting at the given one, or "" for no usable choice.
  std::function<std::string(const std::string& initialFolder)> browseForGameFolder;
};

/// findGameFolder over the given sources: ".\" when the current folder holds the game, the
/// folder of the "InstallPath" file, or the browser's result. Empty when none was found.
std::string findGameFolder(const GameFolderSources& sources);

}  // namespace install
