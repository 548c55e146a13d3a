// Staged replacement on real files: staging, commit, deletions and discard.
#include "apply/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "apply/payload_staging.h"
#include "package/install_signals.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using install::InstallAbort;
using install::PayloadReader;
using install::StagingList;
using testing_support::readFile;
using testing_support::snapshot;
using testing_support::TestFolder;
using testing_support::writeFile;

// Drives the phases one by one over a single reader that only moves forward. The sections must
// therefore be taken in payload order: version, files, archives, deletions. A test that wants the
// deletion section has to call `stageFiles` and `skipEmptyArchiveSection` first, even when both
// sections are empty.
class Staging : public testing::Test {
 protected:
  /// Loads the payload and reads its version, as the worker does before staging. Pieces of
  /// 3 bytes make every file's content arrive in several.
  void load(const install::PayloadDescription& description) {
    payload.emplace(install::serializePayload(description), 3);
    // Moves past the version, so that the file section is next.
    reader().readU32();
  }
  PayloadReader& reader() { return payload->reader; }
  /// Stages the file section's records as the installation does.
  void stageFiles() {
    install::PayloadStaging files(installation, staging);
    install::walkFileSection(reader(), files);
  }
  /// Skips an archive section that holds no records.
  void skipEmptyArchiveSection() { ASSERT_EQ(reader().readName(), ""); }
  /// Deletes what the deletion section names, as the installation does after the commit.
  void deleteListedFiles() {
    // A fresh PayloadStaging serves here only to collect names. The walk removes nothing; the
    // files go when the collected list is handed over afterwards.
    install::PayloadStaging deletions(installation, staging);
    install::walkDeletionSection(reader(), deletions);
    install::deleteListedFiles(deletions.deletions());
  }

  TestFolder folder;
  std::optional<testing_support::PayloadInMemory> payload;
  testing_support::TestInstallation installation;
  StagingList staging;
};

TEST_F(Staging, SmallestPayloadStagesNothingAndEndsOnItsLastByte) {
  load({});
  stageFiles();
  skipEmptyArchiveSection();
  install::commitStaging(staging, installation);
  deleteListedFiles();
  EXPECT_TRUE(staging.empty());
  // Four bytes are the version, which leaves one for the end of each of the three empty sections:
  // 4 + 3 = 7.
  EXPECT_EQ(reader().position(), 7u);
  // Committing an empty list must leave no file behind, a journal included.
  EXPECT_TRUE(snapshot(folder.path()).empty());
}

TEST_F(Staging, StagesBesideTargetsThenCommitsAndDeletes) {
  writeFile("game.dat", "old game");
  writeFile("data/old.txt", "to delete");
  writeFile("keep.txt", "kept");
  load({1,
        {{"game.dat", "new game"}, {"data\\levels\\deep\\map.bin", "map"}, {"empty.txt", ""}},
        {},
        {"data\\old.txt", "missing.txt"}});

  stageFiles();
  // The list keeps the payload's spelling with backslashes, while the files on disk are found
  // under forward slashes.
  EXPECT_EQ(staging, (StagingList{"game.dat", "data\\levels\\deep\\map.bin", "empty.txt"}));
  // Nothing of the game has changed yet; the new content waits beside its targets.
  EXPECT_EQ(snapshot(folder.path()),
            (std::map<std::string, std::string>{{"game.dat", "old game"},
                                                {"game.dat.updtmp", "new game"},
                                                {"data/old.txt", "to delete"},
                                                {"data/levels/deep/map.bin.updtmp", "map"},
                                                {"empty.txt.updtmp", ""},
                                                {"keep.txt", "kept"}}));

  skipEmptyArchiveSection();
  install::commitStaging(staging, installation);
  // "missing.txt" names no file, and that must not count as a failure.
  deleteListedFiles();
  EXPECT_EQ(snapshot(folder.path()),
            (std::map<std::string, std::string>{{"game.dat", "new game"},
                                                {"data/levels/deep/map.bin", "map"},
                                                {"empty.txt", ""},
                                                {"keep.txt", "kept"}}));
  // The deletion list was the last section, so no byte may be left.
  reader().expectEnd();
}

// Removed by several threads at once: each listed name, whatever its place in the list.
TEST_F(Staging, EveryNameOfALongDeletionListIsRemoved) {
  writeFile("keep.txt", "kept");
  install::DeletionList names;
  // With the missing name and the repeated one added below, the list has 37 + 2 = 39 entries for
  // 37 files.
  for (int i = 0; i < 37; ++i) {
    const std::string name = "old/file" + std::to_string(i) + ".dds";
    writeFile(name, "old");
    names.push_back("old\\file" + std::to_string(i) + ".dds");
  }
  // Lands between file4 and file5, so a thread that gave up at a missing file would leave later
  // ones behind.
  names.insert(names.begin() + 5, "missing.txt");
  // Whichever entry comes second finds the file gone or going, and this must be harmless.
  names.push_back("old\\file3.dds");  // named twice
  install::deleteListedFiles(names);
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{{"keep.txt", "kept"}}));
  EXPECT_TRUE(fs::is_directory("old"));
}

TEST_F(Staging, DeletionSectionRemovesFilesOnlyNeverFoldersPatternsOrReadOnlyFiles) {
  fs::create_directory("folder");
  // The name that can be deleted comes last, so the three refusals before it must not end the
  // work. "*.txt" would match a.txt if it were expanded as a pattern.
  load({1, {}, {}, {"folder", "*.txt", "locked.txt", "gone.txt"}});
  writeFile("a.txt", "not a pattern");
  writeFile("gone.txt", "deleted");
  writeFile("locked.txt", "read-only, as Windows keeps it");
  // On Linux the folder's permissions decide whether a file may be removed, so the deletion has to
  // check for a read-only file itself.
  fs::permissions("locked.txt", fs::perms::owner_write | fs::perms::group_write |
                                    fs::perms::others_write,
                  fs::perm_options::remove);
  stageFiles();
  skipEmptyArchiveSection();
  // No commit comes before this, as the file section staged nothing.
  deleteListedFiles();
  EXPECT_TRUE(fs::is_directory("folder"));
  EXPECT_TRUE(fs::exists("a.txt"));
  EXPECT_TRUE(fs::exists("locked.txt"));
  EXPECT_FALSE(fs::exists("gone.txt"));
}

TEST_F(Staging, CancelRequestedBeforeARecordStopsBeforeAnythingOfIt) {
  load({1, {{"sub\\a.bin", "a"}}, {}, {}});
  // Set before the walk starts, so the very first record must be refused before its name is
  // listed.
  installation.flags.cancelRequested = true;
  try {
    stageFiles();
    FAIL() << "cancel ignored";
  } catch (const InstallAbort& abort) {
    EXPECT_FALSE(abort.reportUnknown);
  }
  EXPECT_TRUE(staging.empty());
  EXPECT_TRUE(snapshot(folder.path()).empty());
}

TEST_F(Staging, DiscardRemovesEveryStagingFileAndKeepsCreatedFolders) {
  writeFile("game.dat", "old");
  load({1, {{"game.dat", "new"}, {"a\\b\\c.bin", "c"}}, {}, {}});
  stageFiles();
  // A name is listed ahead of the opening of its file, so a failed open leaves such an entry, and
  // the discard has to pass over it.
  staging.push_back("never-created.bin");  // listed before its file existed
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()),
            (std::map<std::string, std::string>{{"game.dat", "old"}}));
  EXPECT_TRUE(fs::is_directory("a/b"));
}

TEST_F(Staging, StagingFileLeftByAnEarlierRunIsWrittenAgain) {
  // If the file were opened without being emptied, writing "new" over this text would leave "newle
  // and longer..." and the comparison would fail.
  writeFile("game.dat.updtmp", "stale and longer than the new content");
  load({1, {{"game.dat", "new"}}, {}, {}});
  stageFiles();
  EXPECT_EQ(readFile("game.dat.updtmp"), "new");
}

}  // namespace
