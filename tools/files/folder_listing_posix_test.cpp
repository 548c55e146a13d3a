// The folder listing on Linux, on real entries of each kind made in a temporary folder: what
// kind and size each gets, what a folder that cannot be listed gives, and a tree's removal.
#include "tools/files/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "tests/support/test_folder.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using testing_support::writeFile;

/// Each entry's kind and size by its name.
std::map<std::string, std::pair<FolderEntry::Kind, std::uint64_t>> kindsByName(const FolderListing& listing) {
  // Keyed by name because the listing comes in the system's order, which a test cannot rely on.
  std::map<std::string, std::pair<FolderEntry::Kind, std::uint64_t>> kinds;
  for (const FolderEntry& entry : listing.entries) kinds[entry.path.filename().string()] = {entry.kind, entry.size};
  return kinds;
}

TEST(FolderListing, GivesEachEntryItsKindAndAFilesSize) {
  testing_support::TestFolder folder;
  // Eight bytes, the size expected below both for the file and for the link to it.
  writeFile("game/zorva.exe", "game 1.4");
  writeFile("game/Data/Game.ini", "[game]");
  // A relative target is resolved from the link's own folder, so this one leads to game/zorva.exe.
  fs::create_symlink("zorva.exe", "game/link to a file");
  fs::create_directory_symlink("Data", "game/link to a folder");
  fs::create_symlink("nowhere", "game/link to nothing");
  // A pipe is neither folder, regular file nor link, so it falls through to Kind::other.
  ASSERT_EQ(::mkfifo("game/pipe", 0600), 0);

  const FolderListing listing = listFolder("game");
  EXPECT_EQ(listing.failure, "");
  using Kind = FolderEntry::Kind;
  // Game.ini is absent because only the folder's own entries are listed, not those of Data. Sizes
  // stay 0 for everything but files and links to files.
  const std::map<std::string, std::pair<Kind, std::uint64_t>> expected{
      {"zorva.exe", {Kind::file, 8}},          {"Data", {Kind::folder, 0}},
      {"link to a file", {Kind::file, 8}},     {"link to a folder", {Kind::linkToFolder, 0}},
      {"link to nothing", {Kind::brokenLink, 0}}, {"pipe", {Kind::other, 0}},
  };
  EXPECT_EQ(kindsByName(listing), expected);
  // The paths stay relative, as the folder was given.
  for (const FolderEntry& entry : listing.entries) EXPECT_EQ(entry.path.parent_path(), fs::path("game"));
}

TEST(FolderListing, NamesTheReasonAFolderCannotBeListed) {
  testing_support::TestFolder folder;
  writeFile("file", "not a folder");
  // The reasons are the system's texts for ENOENT and ENOTDIR, passed on through error.message().
  const struct {
    const char* path;
    const char* reason;
  } rows[] = {
      {"missing", "No such file or directory"},
      {"file", "Not a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const FolderListing listing = listFolder(row.path);
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.failure, row.reason);
    EXPECT_FALSE(isFolder(row.path));
  }
}

TEST(FolderListing, RemovesATreeWithoutFollowingItsLinks) {
  testing_support::TestFolder folder;
  writeFile("kept/precious.dat", "precious");
  writeFile("tree/a/b/c.dat", "c");
  // The target is absolute because a relative "kept" would be looked up inside tree/a and lead
  // nowhere; the link must reach the real folder for the check on precious.dat to prove anything.
  fs::create_directory_symlink(fs::absolute("kept"), "tree/a/link to kept");
  // Makes sure that there is a tree to remove, since removal also reports true for a missing
  // folder.
  ASSERT_TRUE(isFolder("tree"));

  EXPECT_TRUE(removeFolderTree("tree"));
  EXPECT_FALSE(fs::exists("tree"));
  EXPECT_EQ(testing_support::readFile("kept/precious.dat"), "precious");
  // remove_all treats a missing path as nothing to do and sets no error.
  EXPECT_TRUE(removeFolderTree("tree")) << "a folder that is gone already";
}

}  // namespace
}  // namespace tools
