// The folder browser of the Linux edition: a prompt on the terminal that offers one folder
// (the one the registry suggests, mapped through the Wine prefix's drives, or the current
// folder) and takes either that offer or a path the user types.
#include <cstdlib>
#include <string>

#include "package/messages.h"
#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "shell/front_end.h"
#include "shell/terminal_posix.h"
#include "shell/utf8.h"

namespace install {

namespace {

bool isFolder(const std::string& path) {
  return platform::entryKind(path) == platform::EntryKind::folder;
}

/// The answer as an absolute Linux path: "~/" is the home folder, a Windows path goes through
/// the prefix's drives, a relative one is taken from the current folder.
std::string absoluteFolder(const std::string& answer) {
  std::string path = answer;
  const char* home = std::getenv("HOME");
  if (home && (path == "~" || path.rfind("~/", 0) == 0)) path = home + path.substr(1);
  path = platform::posix::nativePath(path);
  if (!path.empty() && path[0] != '/') path = platform::currentFolder() + "/" + path;
  return path;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string browseForGameFolder(const std::string& initialFolder) {
  std::string offered;
  if (!initialFolder.empty() && isFolder(initialFolder)) offered = absoluteFolder(initialFolder);
  if (offered.empty()) offered = platform::currentFolder();

  terminal::print(toUtf8(message(MSG_CHOOSE_FOLDER)) + "\n  " + offered + "\n");
  for (;;) {
    terminal::print("[y = this folder, or another folder's path; empty = none] > ");
    std::string answer;
    if (!terminal::readLine(answer)) {
      terminal::print("\n");
      return "";
    }
    if (!terminal::inputIsTerminal()) terminal::print(answer + "\n");
    answer = trimmed(answer);
    if (answer.empty()) return "";
    std::string chosen = answer == "y" || answer == "Y" ? offered : absoluteFolder(answer);
    // Like the browser, only folders can be chosen; anything else is asked again.
    if (chosen.empty() || !isFolder(chosen)) continue;
    if (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
    // The root of the file system is refused, as the browser refuses a drive's root.
    if (chosen == "/") return "";
    return chosen;
  }
}

}  // namespace install
