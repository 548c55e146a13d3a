// The game folder search over real files in a temporary current folder, with a registry of
// given values and a folder browser that records where it was opened.
#include "shell/game_folder_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace install {
namespace {

using testing_support::TestFolder;
using testing_support::writeFile;

// One scenario of the search: the files, registry texts and browser answer go in; the returned
// folder and a record of which sources were consulted are checked against the rest.
struct Case {
  const char* what;
  std::vector<std::string> files;    // '/'-separated; a trailing '/' makes a folder
  std::map<std::string, std::string> registry;  // "key|value" -> text
  std::string browserChoice;
  std::string expected;
  // False only for rows where the current folder already holds both probe entries, since that ends
  // the search before any registry read.
  bool registryRead;
  // An empty string differs from nothing here: the browser was shown, but with no folder to start
  // from.
  std::optional<std::string> browserOpenedOn;  // nothing: the browser is not shown
};

const std::string INSTALL_PATH = "Software\\Brelvane\\Quillmoor|InstallPath";
const std::string PATHS = "Software\\Brelvane\\Quillmoor\\Common|aPaths";

TEST(GameFolder, ProbesRegistryAndBrowserInTurn) {
  // In the last row '?' is found at position 0, so substr(0, 0) opens the browser on "".
  const Case cases[] = {
      {"the game in the current folder", {"zorva.exe", "data/game.ini"}, {{INSTALL_PATH, "x"}},
       "chosen", ".\\", false, std::nullopt},
      {"probe names that are folders count too", {"zorva.exe/", "data/game.ini/"}, {}, "chosen",
       ".\\", false, std::nullopt},
      {"the executable without its ini", {"zorva.exe"}, {}, "chosen\\f", "chosen\\f", true, ""},
      {"the ini without the executable", {"data/game.ini"}, {}, "", "", true, ""},
      {"InstallPath with backslashes", {"games/q/zorva.exe"},
       {{INSTALL_PATH, "games\\q\\zorva.exe"}}, "chosen", "games\\q", true, std::nullopt},
      {"InstallPath with forward slashes", {"games/q/zorva.exe"},
       {{INSTALL_PATH, "games/q/zorva.exe"}}, "chosen", "games/q", true, std::nullopt},
      {"InstallPath a bare name", {"zorva.exe"}, {{INSTALL_PATH, "zorva.exe"}}, "chosen",
       "zorva.exe", true, std::nullopt},
      {"InstallPath names a folder", {"games/q/"}, {{INSTALL_PATH, "games\\q"}, {PATHS, "a"}},
       "chosen", "chosen", true, "a"},
      {"InstallPath names a missing file", {}, {{INSTALL_PATH, "games\\q\\zorva.exe"}}, "chosen",
       "chosen", true, ""},
      {"aPaths up to its first '?'", {}, {{PATHS, "D:\\Games\\Q?E:\\Other?F:\\"}}, "D:\\Games\\Q",
       "D:\\Games\\Q", true, "D:\\Games\\Q"},
      {"aPaths starting with '?'", {}, {{PATHS, "?E:\\Other"}}, "", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row and before its files, whose names are relative to the current folder.
    TestFolder folder;
    for (const std::string& name : c.files) {
      if (name.back() == '/') {
        std::filesystem::create_directories(name);
      } else {
        // The content is irrelevant: the search looks only at existence and kind.
        writeFile(name, "x");
      }
    }
    bool registryRead = false;
    std::optional<std::string> browserOpenedOn;
    const GameFolderSources sources{
        [&](const char* key, const char* value) {
          // Set before the lookup, so that a read finding no value counts too.
          registryRead = true;
          const auto found = c.registry.find(std::string(key) + "|" + value);
          return found == c.registry.end() ? std::string() : found->second;
        },
        [&](const std::string& initialFolder) {
          // Tests whether a value is held, so an earlier opening on "" is also caught.
          EXPECT_FALSE(browserOpenedOn) << "the browser is shown once";
          browserOpenedOn = initialFolder;
          return c.browserChoice;
        }};
    // Must come first: this call fills the two records compared next.
    EXPECT_EQ(findGameFolder(sources), c.expected);
    EXPECT_EQ(registryRead, c.registryRead);
    EXPECT_EQ(browserOpenedOn, c.browserOpenedOn);
  }
}

}  // namespace
}  // namespace install
