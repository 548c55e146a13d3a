// The game folder search: probe the current folder, then the registry's "InstallPath", then
// ask the user with the folder browser opened on "aPaths".
#include "shell/game_folder_sources.h"

#include "platform/platform.h"
#include "shell/game.h"
#include "shell/game_folder.h"

namespace install {

bool folderHoldsGame(const std::string& folder) {
  // Either name counts whether it is a file or a folder; the second is only looked for when
  // the first exists.
  return platform::entryExists(folder + GAME_EXE_PROBE) &&
         platform::entryExists(folder + GAME_INI_PROBE);
}

std::string findGameFolder(const GameFolderSources& sources) {
  if (folderHoldsGame(".")) return ".\\";

  // "InstallPath" names a file inside the game folder. Its folder is taken on trust: nothing
  // is probed in it.
  const std::string installPath = sources.readRegistryString(GAME_KEY, INSTALL_PATH_VALUE);
  if (!installPath.empty() && platform::entryKind(installPath) == platform::EntryKind::file) {
    const std::size_t separator = installPath.find_last_of("\\/");
    return separator == std::string::npos ? installPath : installPath.substr(0, separator);
  }

  // "aPaths" may list several folders separated by '?'; the browser opens on the first.
  const std::string paths = sources.readRegistryString(COMMON_KEY, PATHS_VALUE);
  return sources.browseForGameFolder(paths.substr(0, paths.find('?')));
}

}  // namespace install
