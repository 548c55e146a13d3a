// Staged replacement when the system fails where it will not fail on demand: a staging file
// that cannot be opened, written or closed, a replacement failing mid-commit, a cancel request
// arriving while a file is written. Faults come from the system-call table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apply/staging.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "platform/posix/system_calls.h"
#include "tests/support/test_folder.h"
#include "tools/payload_builder.h"

namespace {

namespace fs = std::filesystem;
using install::InstallAbort;
using install::InstallError;
using install::StagingList;
using platform::posix::systemCalls;
using testing_support::loadPayload;
using testing_support::snapshot;
using testing_support::writeFile;

using Files = std::map<std::string, std::string>;

constexpr char16_t WRITE_ERROR_TEXT[] = u"Write error to a temporary file.";

// What the fault hooks see and do; reset by each test.
struct Faults {
  int failFopenAt = 0;   // the Nth open fails (1-based); 0: never
  int failFwriteAt = 0;  // the Nth write writes nothing
  int failFcloseAt = 0;  // the Nth close reports a failed flush
  std::string failRenameTo;
  install::InstallFlags* cancelOnWrite = nullptr;  // set the cancel flag during a write
  int fopens = 0, fwrites = 0, fcloses = 0;
  std::vector<std::string> renames;
  std::vector<std::string> folders;
};
Faults faults;

class StagingFaults : public testing::Test {
 protected:
  void SetUp() override {
    faults = Faults{};
    install::MessageTable[install::MSG_WRITE_ERROR] = WRITE_ERROR_TEXT;
    auto& calls = systemCalls();
    calls.fopen = [](const char* path, const char* mode) -> std::FILE* {
      if (++faults.fopens == faults.failFopenAt) return nullptr;
      return std::fopen(path, mode);
    };
    calls.fwrite = [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
      if (faults.cancelOnWrite) faults.cancelOnWrite->cancelRequested = true;
      if (++faults.fwrites == faults.failFwriteAt) return std::size_t{0};
      return std::fwrite(bytes, size, count, stream);
    };
    calls.fclose = [](std::FILE* stream) {
      const int result = std::fclose(stream);
      return ++faults.fcloses == faults.failFcloseAt ? EOF : result;
    };
    calls.rename = [](const char* from, const char* to) {
      faults.renames.push_back(to);
      if (faults.failRenameTo == to) return -1;
      return std::rename(from, to);
    };
    calls.mkdir = [](const char* path, mode_t mode) {
      faults.folders.push_back(path);
      return ::mkdir(path, mode);
    };
  }
  void TearDown() override { install::MessageTable[install::MSG_WRITE_ERROR] = nullptr; }

  void stage(const tools::PayloadDescription& description) {
    loadPayload(reader, tools::serializePayload(description));
    reader.readU32();
    install::stageWholeFiles(reader, flags, staging);
  }

  platform::posix::ScopedSystemCalls restoreCalls;
  testing_support::TestFolder folder;
  install::PayloadReader reader;
  install::InstallFlags flags;
  StagingList staging;
};

const tools::PayloadDescription threeFiles{
    1, {{"a.bin", "new a"}, {"sub\\b.bin", "new b"}, {"c.bin", "new c"}}, {}, {}};

struct WriteFault {
  const char* what;
  int Faults::*counter;
};

class StagingWriteFaults : public StagingFaults,
                           public testing::WithParamInterface<WriteFault> {};

TEST_P(StagingWriteFaults, ThirdFileFailsWithWriteErrorAndTheDiscardLeavesTheGameAsItWas) {
  writeFile("a.bin", "old a");
  writeFile("c.bin", "old c");
  faults.*GetParam().counter = 3;
  try {
    stage(threeFiles);
    FAIL() << "no signal";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.text, WRITE_ERROR_TEXT);
  }
  // The failed file was listed before it was opened, so the discard covers it too.
  EXPECT_EQ(staging, (StagingList{"a.bin", "sub\\b.bin", "c.bin"}));
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "old a"}, {"c.bin", "old c"}}));
  EXPECT_TRUE(fs::is_directory("sub"));  // created folders stay
}

INSTANTIATE_TEST_SUITE_P(Failures, StagingWriteFaults,
                         testing::Values(WriteFault{"open", &Faults::failFopenAt},
                                         WriteFault{"write", &Faults::failFwriteAt},
                                         WriteFault{"close", &Faults::failFcloseAt}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(StagingFaults, EmptyFileIsNeverWrittenSoOnlyOpenAndCloseCanFail) {
  stage({1, {{"empty.bin", ""}}, {}, {}});
  EXPECT_EQ(faults.fwrites, 0);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"empty.bin.updtmp", ""}}));
}

TEST_F(StagingFaults, CancelDuringAFileTakesEffectAtTheNextRecord) {
  faults.cancelOnWrite = &flags;
  try {
    stage(threeFiles);
    FAIL() << "cancel ignored";
  } catch (const InstallAbort& abort) {
    EXPECT_FALSE(abort.reportUnknown);
  }
  EXPECT_EQ(staging, (StagingList{"a.bin"}));
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin.updtmp", "new a"}}));
}

TEST_F(StagingFaults, FolderCreationSplitsAtBackslashesOnlyAndSkipsDrives) {
  // No Wine prefix: "C:" stays a plain name instead of mapping into a prefix's drive.
  const char* savedPrefix = std::getenv("WINEPREFIX");
  const std::string saved = savedPrefix ? savedPrefix : "";
  ::setenv("WINEPREFIX", (folder.path() / "no-prefix").c_str(), 1);
  install::createParentFolders("C:\\games\\q/r\\file.bin");
  install::createParentFolders("\\rooted\\file.bin");
  install::createParentFolders("a\\\\b\\sub:\\c\\file.bin");
  install::createParentFolders("plain.bin");
  install::createParentFolders("");
  EXPECT_EQ(faults.folders,
            (std::vector<std::string>{"C:/games", "C:/games/q/r",   // "C:" is a drive
                                      "/rooted",                   // "" names nothing
                                      "a", "a/", "a//b", "a//b/sub:/c"}));
  if (savedPrefix) ::setenv("WINEPREFIX", saved.c_str(), 1); else ::unsetenv("WINEPREFIX");
}

TEST_F(StagingFaults, CommitReplacesInListOrderAndStopsAtTheFirstFailure) {
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  writeFile("c.bin", "old c");
  stage(threeFiles);
  faults.failRenameTo = "sub/b.bin";
  try {
    install::commitStaging(staging);
    FAIL() << "no signal";
  } catch (const InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
  }
  EXPECT_EQ(faults.renames, (std::vector<std::string>{"a.bin", "sub/b.bin"}));
  install::discardStaging(staging);
  // The target whose replacement failed keeps its content: nothing removed it first.
  EXPECT_EQ(snapshot(folder.path()),
            (Files{{"a.bin", "new a"}, {"sub/b.bin", "old b"}, {"c.bin", "old c"}}));
}

TEST_F(StagingFaults, ReadOnlyTargetFailsTheCommitAndStaysUntouched) {
  writeFile("a.bin", "old a");
  writeFile("sub/b.bin", "old b");
  fs::permissions("sub/b.bin", fs::perms::owner_read | fs::perms::group_read);
  stage(threeFiles);
  EXPECT_THROW(install::commitStaging(staging), InstallAbort);
  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()), (Files{{"a.bin", "new a"}, {"sub/b.bin", "old b"}}));
}

}  // namespace
