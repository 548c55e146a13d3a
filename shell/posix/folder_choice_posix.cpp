// The folder browser of the Linux edition: a prompt on the terminal that offers one folder
// (the one the registry suggests, mapped through the Wine prefix's drives, or the current
// folder) and takes either that offer or a path the user types, once it holds the game.
#include "shell/posix/folder_choice.h"

#include <cstdlib>
#include <string>

#include "package/messages.h"
#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/utf8.h"
#include "shell/front_end.h"
#include "shell/game.h"
#include "shell/game_folder.h"
#include "shell/posix/terminal.h"

namespace install {

namespace {

bool isFolder(const std::string& path) {
  return platform::entryKind(path) == platform::EntryKind::folder;
}

}  // namespace

std::string nativeFolder(const std::string& typed) {
  std::string path = typed;
  const char* home = std::getenv("HOME");
  if (home && (path == "~" || path.rfind("~/", 0) == 0)) path = home + path.substr(1);
  path = platform::posix::nativePath(path);
  if (!path.empty() && path[0] != '/') path = platform::currentFolder() + "/" + path;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string whyNotGameFolder(const std::string& folder, const std::string& shownAs) {
  switch (platform::entryKind(folder)) {
    case platform::EntryKind::missing:
      return "No such folder: " + shownAs;
    case platform::EntryKind::file:
      return "Not a folder: " + shownAs;
    case platform::EntryKind::folder:
      break;
  }
  if (folderHoldsGame(folder)) return "";
  // The probes are written as they stand in the folder, without the leading separator.
  return "No game in " + shownAs + " (it needs " + (GAME_EXE_PROBE + 1) + " and " +
         (GAME_INI_PROBE + 1) + ")";
}

std::string browseForGameFolder(const std::string& initialFolder, const char16_t* title) {
  std::string offered;
  if (!initialFolder.empty() && isFolder(initialFolder)) offered = nativeFolder(initialFolder);
  if (offered.empty()) offered = platform::currentFolder();

  terminal::print(platform::toUtf8(title) + "\n  " + offered + "\n");
  for (;;) {
    terminal::print("[y: this folder, or a path; empty: none] > ");
    std::string answer;
    if (!terminal::readLine(answer)) {
      terminal::print("\n");
      return "";
    }
    if (!terminal::inputIsTerminal()) terminal::print(answer + "\n");
    answer = terminal::trimmedAnswer(answer);
    if (answer.empty()) return "";
    const bool takesOffer = terminal::yesNoAnswer(answer) == true;
    const std::string chosen = takesOffer ? offered : nativeFolder(answer);
    const std::string why = whyNotGameFolder(chosen, takesOffer ? offered : answer);
    if (why.empty()) return chosen;
    terminal::print(why + "\n");
  }
}

}  // namespace install
