// Staged replacement when the system fails where it will not fail on demand: a staging file
// that cannot be opened, written or closed, a replacement failing mid-commit, a target that
// cannot be replaced, a cancel request arriving while a file is written. Faults come from the
// system's table of file calls, on Linux and under Wine alike.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "apply/payload_staging.h"
#include "apply/staging.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "tests/support/file_faults.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using install::InstallAbort;
using install::InstallError;
using install::StagingList;
using testing_support::FileFaults;
using testing_support::snapshot;
using testing_support::writeFile;

using Files = std::map<std::string, std::string>;


// Each test runs in a folder of its own, and relative names such as "a.bin" resolve inside it. The
// staging list is a member and not a local of `stage`, so when staging throws halfway the test can
// still see which names were listed and hand them to the discard.
class StagingFaults : public testing::Test {
 protected:
  const char16_t* writeErrorText() const {
    return installation.messages.text(install::MSG_WRITE_ERROR);
  }

  // Serializes the description and reads the version first, because walkFileSection expects the
  // reader to stand at the first file record. A fault or a cancel leaves through this call as an
  // exception.
  void stage(const install::PayloadDescription& description) {
    payload.emplace(install::serializePayload(description));
    reader().readU32();
    stageFiles();
  }

  /// Stages the file section's records as the installation does.
  void stageFiles(install::StagingFlusher* flusher = nullptr) {
    // Lives only for the walk. What the commit needs afterwards is the list and the staging files
    // on disk. With a null flusher nothing is flushed here and the commit has to do it.
    install::PayloadStaging files(installation, staging, flusher);
    install::walkFileSection(reader(), files);
  }

  testing_support::TestFolder folder;
  FileFaults faults;
  // Empty until a test fills it, so `reader()` may be called only after that.
  std::optional<testing_support::PayloadInMemory> payload;
  install::PayloadReader& reader() { return payload->reader; }
  testing_support::TestInstallation installation;
  StagingList staging;
};

// The order matters to the tests: the first file is good, the second needs a folder and is spelled
// with a backslash, and the third comes last. Each content is small enough for one write, so write
// number 3 belongs to c.bin.
const install::PayloadDescription threeFiles{
    1, {{"a.bin", "new a"}, {"sub\\b.bin", "new b"}, {"c.bin", "new c"}}, {}, {}};

struct WriteFault {
  const char* what;
  // A plain function pointer, so the lambdas given here cannot capture anything; they reach the
  // fault table through their argument.
  void (*arrange)(FileFaults&);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const WriteFault& c, std::ostream* out) { *out << c.what; }

class StagingWriteFaults : public StagingFaults,
                           public testing::WithParamInterface<WriteFault> {};

TEST_P(StagingWriteFaults, ThirdFileFailsWithWriteErrorAndTheDiscardLeavesTheGameAsItWas) {
  // sub/b.bin gets no old content, so the final snapshot shows both that existing targets are
  // untouched and that no new target has appeared.
  writeFile("a.bin", "old a");
  writeFile("c.bin", "old c");
  GetParam().arrange(faults);
  try {
    stage(threeFiles);
    FAIL() << "no signal";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.text, writeErrorText());
  }
  // The failed file was listed before it was opened, so the discard covers it too; it was
  // closed before the signal left.
  EXPECT_EQ(staging, (StagingList{"a.bin", "sub\\b.bin", "c.bin"}));
  EXPECT_TRUE(faults.openFiles.empty());
  install::discardStaging(staging);
  // The snapshot names files only, so the empty folder does not show in it and is checked
  // separately.
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}, {"c.bin", "old c"}}));
  EXPECT_TRUE(fs::is_directory("sub"));  // created folders stay
}

// All three faults hit c.bin: the open by its staging name, the write and the close by count,
// since a.bin and sub\b.bin use up numbers 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Failures, StagingWriteFaults,
    testing::Values(
        WriteFault{"open",
                   [](FileFaults& f) {
                     f.failCreate = [](const std::string& path) { return path == "c.bin.updtmp"; };
                   }},
        WriteFault{"write", [](FileFaults& f) { f.failWriteAt = 3; }},
        WriteFault{"close", [](FileFaults& f) { f.failCloseAt = 3; }}),
    [](const auto& info) { return std::string(info.param.what); });

// A record without content makes no write call, yet its staging file must exist with zero length,
// or the commit would have nothing to put in the target's place.
TEST_F(StagingFaults, EmptyFileIsNeverWrittenSoOnlyOpenAndCloseCanFail) {
  stage({1, {{"empty.bin", ""}}, {}, {}});
  EXPECT_EQ(faults.writes, 0);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"empty.bin.updtmp", ""}}));
}

TEST_F(StagingFaults, CancelDuringAFileTakesEffectAtTheNextRecord) {
  // Set just before a.bin's first write. That file is still completed, and the walk stops at
  // sub\b.bin before listing it, which is why the list holds one name and not two.
  faults.beforeWrite = [this] { installation.flags.cancelRequested = true; };
  try {
    stage(threeFiles);
    FAIL() << "cancel ignored";
  } catch (const InstallAbort& abort) {
    EXPECT_FALSE(abort.reportUnknown);
  }
  EXPECT_EQ(staging, (StagingList{"a.bin"}));
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin.updtmp", "new a"}}));
}

TEST_F(StagingFaults, CommitReplacesInListOrderAndPutsEveryTargetBackAtTheFirstFailure) {
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  writeFile("c.bin", "old c");
  stage(threeFiles);
  // Matched against the path as the system call gets it, with a forward slash, although the
  // staging list keeps the payload's backslash.
  faults.failReplace = [](const std::string& target) { return target == "sub/b.bin"; };
  try {
    install::commitStaging(staging, installation);
    FAIL() << "no signal";
  } catch (const InstallAbort& abort) {
    // Unlike a cancel, which ends quietly, a replacement that fails has to be reported.
    EXPECT_TRUE(abort.reportUnknown);
  }
  // The journal, the targets in list order up to the failure, then a.bin's old content back.
  EXPECT_EQ(faults.replaced,
            (std::vector<std::string>{"update.updjournal", "a.bin", "sub/b.bin", "a.bin"}));
  // The exact snapshot afterwards also shows that neither the journal nor any saved old content
  // stays behind.
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()),
            (Files{{"a.bin", "old a"}, {"sub/b.bin", "old b"}, {"c.bin", "old c"}}));
}

// Staging files flushed by the commit itself, or by a flusher as each one is complete.
class StagingFlushes : public StagingFaults, public testing::WithParamInterface<bool> {
 protected:
  void stageAndCommit() {
    payload.emplace(install::serializePayload(threeFiles));
    reader().readU32();
    install::StagingFlusher* early = GetParam() ? &flusher : nullptr;
    stageFiles(early);
    if (early) {
      // Without this wait the flusher's thread could still be at work and the count below would
      // depend on timing. A failed flush counts too: `serve` notes the failure and goes on to the
      // next file, so three steps are expected in either case.
      flusher.waitForQueued();
      EXPECT_EQ(faults.log.size(), 3u) << "not flushed before the commit";
    }
    install::commitStaging(staging, installation, early);
  }

  // Destroyed before the base fixture's members, so its thread is joined while the fault table and
  // the folder still exist.
  install::StagingFlusher flusher;
};

TEST_P(StagingFlushes, EveryStagingFileReachesTheDiskOnceBeforeTheFirstReplacement) {
  stageAndCommit();
  // The staging files' flushes and the targets' replacements, without the journal's steps.
  std::vector<std::string> firstSix;
  // Keeps the first six steps that concern neither journal nor folder. A second flush of any file
  // would take one of the six places and push out a replacement, so the comparison catches
  // repeated flushes as well as a wrong order.
  for (const std::string& step : faults.log) {
    if (step.find("updjournal") == std::string::npos && step.find("folder") == std::string::npos &&
        firstSix.size() < 6) {
      firstSix.push_back(step);
    }
  }
  EXPECT_EQ(firstSix, (std::vector<std::string>{"flush a.bin.updtmp", "flush sub/b.bin.updtmp",
                                                "flush c.bin.updtmp", "replace a.bin",
                                                "replace sub/b.bin", "replace c.bin"}));
}

TEST_P(StagingFlushes, StagingFileThatCannotReachTheDiskIsAWriteErrorWithNothingReplaced) {
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  // With the flusher, this failure happens on its thread and is kept there; it surfaces only when
  // the commit asks for the remaining flushes.
  faults.failFlush = [](const std::string& path) { return path == "sub/b.bin.updtmp"; };
  try {
    stageAndCommit();
    FAIL() << "no signal";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.text, writeErrorText());
  }
  // Not even the journal was put in place, as its replacement would be noted here too.
  EXPECT_TRUE(faults.replaced.empty());
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}, {"sub/b.bin", "old b"}}));
}

INSTANTIATE_TEST_SUITE_P(Timings, StagingFlushes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "as_each_is_complete" : "by_the_commit";
                         });

// However slow the disk, a cancel that comes during any staging file's flush (on the flusher's
// thread or the commit's own) is honoured: the first replacement has not come yet.
class SlowFlushCancels
    : public StagingFaults,
      public testing::WithParamInterface<std::tuple<bool, const char*>> {
 protected:
  install::StagingFlusher flusher;
};

// The c.bin case is the strictest: no flush follows it, so a check made only before each flush
// would miss the cancel. The flag must be looked at once more before the first replacement.
TEST_P(SlowFlushCancels, EveryTargetAsItWas) {
  const auto [early, cancelledAt] = GetParam();
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  // Before C++20 a lambda cannot capture a structured binding by name, so the value is copied into
  // a string of its own.
  faults.duringFlush = [this, cancelledAt = std::string(cancelledAt)](const std::string& path) {
    if (path != cancelledAt) return;
    // Keeps the flush under way for a while before the flag is set, so the cancel arrives in the
    // middle of a flush and not ahead of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    installation.flags.cancelRequested = true;
  };
  payload.emplace(install::serializePayload(threeFiles));
  reader().readU32();
  stageFiles(early ? &flusher : nullptr);
  try {
    install::commitStaging(staging, installation, early ? &flusher : nullptr);
    FAIL() << "cancel ignored";
  } catch (const InstallAbort& abort) {
    EXPECT_FALSE(abort.reportUnknown);
  }
  EXPECT_TRUE(faults.replaced.empty());
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}, {"sub/b.bin", "old b"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, SlowFlushCancels,
    testing::Combine(testing::Bool(),
                     testing::Values("a.bin.updtmp", "sub/b.bin.updtmp", "c.bin.updtmp")),
    [](const auto& info) {
      std::string name = std::string(std::get<0>(info.param) ? "early_" : "by_the_commit_") +
                         std::get<1>(info.param);
      // Test names may hold only letters, digits and underscores: "early_sub/b.bin.updtmp" becomes
      // "early_sub_b_bin_updtmp".
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(StagingFaults, ReadOnlyTargetFailsTheCommitBeforeAnythingIsReplaced) {
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  // On Linux a rename over a read-only file succeeds, since only the folder's permissions count,
  // so the commit has to look at the target itself. a.bin comes earlier in the list and must stay
  // untouched too.
  fs::permissions("sub/b.bin", fs::perms::owner_write | fs::perms::group_write |
                                   fs::perms::others_write,
                  fs::perm_options::remove);
  stage(threeFiles);
  EXPECT_THROW(install::commitStaging(staging, installation), InstallAbort);
  EXPECT_TRUE(faults.replaced.empty());
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}, {"sub/b.bin", "old b"}}));
}

TEST_F(StagingFaults, StagingFileSwappedForAFolderFailsTheCommitBeforeAnythingIsReplaced) {
  writeFile("a.bin", "old a");
  stage(threeFiles);
  // The swap hits the second name, so a commit that checked each file just before replacing it
  // would already have replaced a.bin.
  fs::remove("sub/b.bin.updtmp");
  fs::create_directory("sub/b.bin.updtmp");
  EXPECT_THROW(install::commitStaging(staging, installation), InstallAbort);
  EXPECT_TRUE(faults.replaced.empty());
  install::discardStaging(staging);
  fs::remove("sub/b.bin.updtmp");
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}}));
}

TEST_F(StagingFaults, FolderWhereAFileGoesFailsTheCommitBeforeAnythingIsReplaced) {
  writeFile("a.bin", "old a");
  // Makes c.bin a folder. Staging still succeeds, because c.bin.updtmp is a different name beside
  // it; only the commit can find the conflict, here on the last name of the list.
  writeFile("c.bin/inside.txt", "a folder, not a file");
  stage(threeFiles);
  EXPECT_THROW(install::commitStaging(staging, installation), InstallAbort);
  EXPECT_TRUE(faults.replaced.empty());
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()),
            (Files{{"a.bin", "old a"}, {"c.bin/inside.txt", "a folder, not a file"}}));
}

}  // namespace
