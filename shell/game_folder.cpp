// The game folder, found through this system's registry and folder browser.
#include "shell/game_folder.h"

#include "shell/front_end.h"
#include "shell/game_folder_sources.h"

namespace install {

std::string findGameFolder() {
  return findGameFolder(GameFolderSources{readRegistryString, browseForGameFolder});
}

}  // namespace install
