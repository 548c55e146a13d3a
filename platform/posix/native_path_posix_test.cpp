// Windows names on Linux: separators, letter case of existing entries, Wine drive letters.
#include "platform/posix/native_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"
#include "tests/support/wine_prefix_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::nativePath;
using testing_support::writeFile;

// Lays out real files, folders and drive links, then checks that Windows-style names come back in
// the spelling found on disk. The fixture creates folder before prefix and destroys them in
// reverse order. The later tests reach the same mapping through winePrefix, entryKind and
// setCurrentFolder.
class NativePath : public testing::Test {
 protected:
  testing_support::TestFolder folder;
  testing_support::FakeWinePrefix prefix;
};

TEST_F(NativePath, ResolvesExistingNamesByLetterCaseAndKeepsNewOnes) {
  writeFile("Data/Maps/Town.zip", "z");
  writeFile("data2/exact", "e");
  // Both spellings must exist side by side, which needs a case-sensitive file system.
  writeFile("data2/EXACT", "E");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"data\\maps\\TOWN.ZIP", "Data/Maps/Town.zip"},
      {"DATA/maps\\town.zip.updtmp", "Data/Maps/town.zip.updtmp"},  // new name kept as written
      {"data\\New\\x.bin", "Data/New/x.bin"},
      {"data2\\exact", "data2/exact"},  // an exact match wins over a case-folded one
      {"data2\\EXACT", "data2/EXACT"},
      {".\\zorva.exe", "./zorva.exe"},
      {"a\\\\b", "a//b"},
  };
  // Components resolve from left to right: data finds Data in the current folder, then maps is
  // looked up inside Data/. An empty component adds only its slash, hence a//b.
  for (const Case& c : cases) EXPECT_EQ(nativePath(c.in), c.out) << c.in;
}

TEST_F(NativePath, DriveLettersLeadIntoThePrefixDrives) {
  writeFile(prefix.driveC() / "Games/Quillmoor/zorva.exe", "game");
  prefix.linkDrive('z', "/");
  // driveRoot returns a realpath result, so the expected root needs its symbolic links resolved
  // too, or the strings could differ.
  const std::string driveC = fs::canonical(prefix.driveC()).string();
  const std::string here = fs::current_path().string();
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"C:\\games\\QUILLMOOR\\Zorva.exe", driveC + "/Games/Quillmoor/zorva.exe"},
      {"c:/Games/Quillmoor", driveC + "/Games/Quillmoor"},
      {"C:\\", driveC + "/"},
      {"C:", driveC + "/"},
      {"C:\\Games\\New\\file.txt", driveC + "/Games/New/file.txt"},
      {"Z:" + here + "/PREFIX/drive_c", here + "/prefix/drive_c"},
      {"D:\\Games", "D:/Games"},  // no such drive: an ordinary relative name
  };
  // For Z: the root is / itself and the slash after the colon is skipped, so the result does not
  // begin with two slashes.
  for (const Case& c : cases) EXPECT_EQ(nativePath(c.in), c.out) << c.in;
}

TEST_F(NativePath, HomeWineIsThePrefixWithoutWinePrefix) {
  const testing_support::ScopedEnv noPrefix("WINEPREFIX", std::nullopt);
  const testing_support::ScopedEnv home("HOME", fs::current_path().string());
  fs::create_directories(".wine/dosdevices");
  // A relative link target counts from the link's own folder, .wine/dosdevices, so two steps up
  // reach the current folder.
  fs::create_symlink("../../prefix/drive_c", ".wine/dosdevices/c:");
  writeFile(prefix.driveC() / "Game/zorva.exe", "game");
  EXPECT_EQ(platform::posix::winePrefix(), (fs::current_path() / ".wine").string());
  EXPECT_EQ(platform::entryKind("C:\\GAME\\ZORVA.EXE"), platform::EntryKind::file);
}

TEST_F(NativePath, CurrentFolderCanBeSetToAWindowsPath) {
  fs::create_directories(prefix.driveC() / "Games/Q/data");
  // The checks below depend on the new current folder, so a failure here ends the test.
  ASSERT_TRUE(platform::setCurrentFolder("C:\\games\\q"));
  EXPECT_EQ(fs::current_path(), fs::canonical(prefix.driveC() / "Games/Q"));
  EXPECT_EQ(platform::entryKind(".\\DATA"), platform::EntryKind::folder);
}

}  // namespace
