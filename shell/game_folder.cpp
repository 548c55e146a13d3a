// The game folder, found through this system's registry and folder browser.
#include "shell/game_folder.h"

#include "platform/platform.h"
#include "shell/front_end.h"
#include "shell/game_folder_sources.h"

namespace install {

std::string findGameFolder(const MessageTable& messages) {
  const char16_t* title = messages.text(MSG_CHOOSE_FOLDER);
  return findGameFolder(GameFolderSources{
      platform::readRegistryString,
      [title](const std::string& initialFolder) { return browseForGameFolder(initialFolder, title); }});
}

}  // namespace install
