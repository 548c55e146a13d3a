// Archive update when the system fails where it will not fail on demand: the staging archive
// cannot be created, any one of its writes fails, its close fails, a cancel request arrives
// while a member is written. Faults come from the system's table of file calls (on Windows,
// minizip's Win32 callbacks), which also shows that every archive opened is closed before the
// signal leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "apply/archive_update.h"
#include "package/payload_write.h"
#include "tests/support/archive_section.h"
#include "tests/support/file_faults.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

// minizip keeps the central record that zipOpenNewFileInZip allocated when writing the local
// header fails, and nothing frees it afterwards. It is one small block per failed archive (the
// installation ends there), so the sanitizer run is told to let it pass.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:zipOpenNewFileInZip4_64\n";
}

namespace {

namespace fs = std::filesystem;
using testing_support::FileFaults;
using testing_support::Outcome;

class ArchiveUpdateFaults : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::writeFile("pack.zip",
                               testing_support::readFile(fs::path(ARCHIVE_TEST_DIR) /
                                                         "fixtures" / "python.zip"));
    before_ = testing_support::snapshot(folder.path());
  }

  /// Rebuilds pack.zip with two payload members from a fresh payload and fresh flags, with
  /// the faults that `arrange` sets up.
  Outcome rebuild(const std::function<void(FileFaults&)>& arrange = {}) {
    faults.reset();  // one at a time: the old one puts the real calls back
    faults = std::make_unique<FileFaults>();
    if (arrange) arrange(*faults);
    installation.flags.cancelRequested = false;
    staging.clear();
    install::PayloadDescription payload;
    payload.archives = {{"pack.zip", {{"a.txt", std::string(5000, 'a')}, {"b.txt", "b"}}, {}}};
    testing_support::PayloadInMemory loaded(install::serializePayload(payload));
    loaded.reader.readU32();
    loaded.reader.readName();  // the empty file section
    return testing_support::runArchiveSection(loaded.reader, installation, staging);
  }

  /// Both archives closed, the old one untouched, and the discard leaves the folder as it was.
  void expectCleanFailure(const std::string& what) {
    EXPECT_TRUE(faults->openFiles.empty()) << what << ": an archive is still open";
    EXPECT_EQ(staging, install::StagingList{"pack.zip"}) << what;
    install::discardStaging(staging);
    EXPECT_EQ(testing_support::snapshot(folder.path()), before_) << what;
  }

  testing_support::TestFolder folder;
  std::unique_ptr<FileFaults> faults;
  testing_support::TestInstallation installation;
  install::StagingList staging;
  std::map<std::string, std::string> before_;
};

TEST_F(ArchiveUpdateFaults, EveryFailedWriteOfTheStagingArchiveIsAWriteError) {
  ASSERT_EQ(rebuild(), Outcome::rebuilt);
  EXPECT_TRUE(faults->openFiles.empty());
  const int writes = faults->writes;
  ASSERT_GT(writes, 10) << "members, headers and the directory are written separately";
  install::discardStaging(staging);

  for (int n = 1; n <= writes; ++n) {
    EXPECT_EQ(rebuild([n](FileFaults& f) { f.failWriteAt = n; }), Outcome::writeError)
        << "write " << n << " of " << writes;
    expectCleanFailure("write " + std::to_string(n));
  }
}

TEST_F(ArchiveUpdateFaults, StagingArchiveThatCannotBeCreatedOrClosed) {
  EXPECT_EQ(rebuild([](FileFaults& f) {
              f.failCreate = [](const std::string& path) { return path == "pack.zip.updtmp"; };
            }),
            Outcome::writeError);
  expectCleanFailure("create");
  EXPECT_FALSE(fs::exists("pack.zip.updtmp"));

  EXPECT_EQ(rebuild([](FileFaults& f) { f.failCloseAt = 1; }), Outcome::writeError);
  expectCleanFailure("close");
}

TEST_F(ArchiveUpdateFaults, CancelDuringAMemberTakesEffectAtTheNextOne) {
  const auto cancelOnWrite = [this](FileFaults& f) {
    f.beforeWrite = [this] { installation.flags.cancelRequested = true; };
  };
  EXPECT_EQ(rebuild(cancelOnWrite), Outcome::cancelled);
  expectCleanFailure("cancel");
}

}  // namespace
