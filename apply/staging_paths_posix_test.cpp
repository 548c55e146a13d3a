// Folder creation on Linux: the payload's backslashes separate folders, a drive letter is
// never created, and the folders reach the system through the Wine-style path mapping.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/staging.h"
#include "platform/posix/system_calls.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace {

std::vector<std::string> foldersMade;

TEST(StagingPaths, FolderCreationSplitsAtBackslashesOnlyAndSkipsDrives) {
  testing_support::TestFolder folder;
  platform::posix::ScopedSystemCalls restore;
  foldersMade.clear();
  platform::posix::systemCalls().mkdir = [](const char* path, mode_t mode) {
    foldersMade.push_back(path);
    return ::mkdir(path, mode);
  };
  // No Wine prefix: "C:" stays a plain name instead of mapping into a prefix's drive.
  const testing_support::ScopedEnv noPrefix("WINEPREFIX", (folder.path() / "no-prefix").string());
  install::createParentFolders("C:\\games\\q/r\\file.bin");
  install::createParentFolders("\\rooted\\file.bin");
  install::createParentFolders("a\\\\b\\sub:\\c\\file.bin");
  install::createParentFolders("plain.bin");
  install::createParentFolders("");
  EXPECT_EQ(foldersMade,
            (std::vector<std::string>{"C:/games", "C:/games/q/r",   // "C:" is a drive
                                      "/rooted",                   // "" names nothing
                                      "a", "a/", "a//b", "a//b/sub:/c"}));
}

}  // namespace
