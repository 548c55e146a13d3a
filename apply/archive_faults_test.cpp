// Archive update when the system fails where it will not fail on demand: the staging archive
// cannot be created, any one of its writes fails, its close fails, a cancel request arrives
// while a member is written. Faults come from the system-call table, which also shows that
// every archive opened is closed before the signal leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apply/archive_update.h"
#include "package/messages.h"
#include "platform/posix/system_calls.h"
#include "tests/support/archive_section.h"
#include "tests/support/test_folder.h"
#include "tools/payload_builder.h"

// minizip keeps the central record that zipOpenNewFileInZip allocated when writing the local
// header fails, and nothing frees it afterwards. It is one small block per failed archive (the
// installation ends there), so the sanitizer run is told to let it pass.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:zipOpenNewFileInZip4_64\n";
}

namespace {

namespace fs = std::filesystem;
using platform::posix::systemCalls;

constexpr char16_t WRITE_ERROR_TEXT[] = u"Write error to a temporary file.";

// What the fault hooks see and do; reset by each run.
struct Faults {
  bool failCreate = false;  // opening to create ("w+b") fails
  int failFwriteAt = 0;     // the Nth write writes nothing (1-based); 0: never
  bool failWriterClose = false;
  install::InstallFlags* cancelOnWrite = nullptr;
  int fwrites = 0;
  std::set<std::FILE*> open;
  std::set<std::FILE*> writers;
};
Faults faults;

using testing_support::Outcome;

class ArchiveUpdateFaults : public testing::Test {
 protected:
  void SetUp() override {
    install::initZipFileFuncs();
    savedText_ = install::MessageTable[install::MSG_WRITE_ERROR];
    install::MessageTable[install::MSG_WRITE_ERROR] = WRITE_ERROR_TEXT;
    auto& calls = systemCalls();
    calls.fopen = [](const char* path, const char* mode) -> std::FILE* {
      const bool creating = std::strchr(mode, 'w') != nullptr;
      if (creating && faults.failCreate) return nullptr;
      std::FILE* file = std::fopen(path, mode);
      if (file) faults.open.insert(file);
      if (file && creating) faults.writers.insert(file);
      return file;
    };
    calls.fwrite = [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
      if (faults.cancelOnWrite) faults.cancelOnWrite->cancelRequested = true;
      if (++faults.fwrites == faults.failFwriteAt) return std::size_t{0};
      return std::fwrite(bytes, size, count, stream);
    };
    calls.fclose = [](std::FILE* stream) {
      faults.open.erase(stream);
      const bool writer = faults.writers.erase(stream) > 0;
      const int result = std::fclose(stream);
      return writer && faults.failWriterClose ? EOF : result;
    };
    testing_support::writeFile("pack.zip",
                               testing_support::readFile(fs::path(ARCHIVE_TEST_DIR) /
                                                         "fixtures" / "python.zip"));
    before_ = testing_support::snapshot(folder.path());
  }
  void TearDown() override { install::MessageTable[install::MSG_WRITE_ERROR] = savedText_; }

  /// Rebuilds pack.zip with two payload members from a fresh payload and fresh flags.
  Outcome rebuild(const Faults& setup) {
    faults = setup;
    flags.cancelRequested = false;
    staging.clear();
    tools::PayloadDescription payload;
    payload.archives = {{"pack.zip", {{"a.txt", std::string(5000, 'a')}, {"b.txt", "b"}}, {}}};
    install::PayloadReader reader;
    testing_support::loadPayload(reader, tools::serializePayload(payload));
    reader.readU32();
    reader.readName();
    return testing_support::runArchiveSection(reader, flags, staging);
  }

  /// Both archives closed, the old one untouched, and the discard leaves the folder as it was.
  void expectCleanFailure(const std::string& what) {
    EXPECT_TRUE(faults.open.empty()) << what << ": an archive is still open";
    EXPECT_EQ(staging, install::StagingList{"pack.zip"}) << what;
    install::discardStaging(staging);
    EXPECT_EQ(testing_support::snapshot(folder.path()), before_) << what;
  }

  testing_support::TestFolder folder;
  install::InstallFlags flags;
  install::StagingList staging;
  std::map<std::string, std::string> before_;

 private:
  platform::posix::ScopedSystemCalls restore_;
  const char16_t* savedText_ = nullptr;
};

TEST_F(ArchiveUpdateFaults, EveryFailedWriteOfTheStagingArchiveIsAWriteError) {
  ASSERT_EQ(rebuild(Faults{}), Outcome::rebuilt);
  EXPECT_TRUE(faults.open.empty());
  const int writes = faults.fwrites;
  ASSERT_GT(writes, 10) << "members, headers and the directory are written separately";
  install::discardStaging(staging);

  for (int n = 1; n <= writes; ++n) {
    Faults setup;
    setup.failFwriteAt = n;
    EXPECT_EQ(rebuild(setup), Outcome::writeError) << "write " << n << " of " << writes;
    expectCleanFailure("write " + std::to_string(n));
  }
}

TEST_F(ArchiveUpdateFaults, StagingArchiveThatCannotBeCreatedOrClosed) {
  Faults create;
  create.failCreate = true;
  EXPECT_EQ(rebuild(create), Outcome::writeError);
  expectCleanFailure("create");
  EXPECT_FALSE(fs::exists("pack.zip.updtmp"));

  Faults close;
  close.failWriterClose = true;
  EXPECT_EQ(rebuild(close), Outcome::writeError);
  expectCleanFailure("close");
}

TEST_F(ArchiveUpdateFaults, CancelDuringAMemberTakesEffectAtTheNextOne) {
  Faults setup;
  setup.cancelOnWrite = &flags;
  EXPECT_EQ(rebuild(setup), Outcome::cancelled);
  expectCleanFailure("cancel");
}

}  // namespace
