// On Linux the commit's folders reach the disk after the renames (each folder of a replaced
// target, once), and a pipe standing where a staging file should be never holds a flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <string>
#include <vector>

#include "apply/payload_staging.h"
#include "apply/staging.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "tests/support/file_faults.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

// A pipe where a staging file should be is refused at once: the flusher's thread, which the
// installation waits for before its discard, must never wait on it for a writer.
TEST(StagingDurability, APipeForAStagingFileFailsItsFlushWithoutWaiting) {
  testing_support::TestFolder folder;
  ASSERT_EQ(mkfifo("p.bin.updtmp", 0600), 0);
  auto flushed = std::async(std::launch::async, [] {
    install::StagingFlusher flusher;
    flusher.flushLater("p.bin.updtmp");
    return flusher.flushRemaining({"p.bin.updtmp"});
  });
  if (flushed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int writer = open("p.bin.updtmp", O_WRONLY | O_NONBLOCK);  // lets the open go on
    flushed.wait();
    if (writer >= 0) close(writer);
    FAIL() << "the flush waited for a writer to the pipe";
  }
  EXPECT_TRUE(flushed.get().has_value());
}

// The journal reaches the disk before the first rename (a run after a power cut reads it),
// the renames' folders once after the last.
TEST(StagingDurability, FoldersOfTheReplacedTargetsAreFlushedOnceAfterTheRenames) {
  testing_support::TestFolder folder;
  testing_support::PayloadInMemory payload(install::serializePayload(
      {1, {{"a.bin", "a"}, {"sub\\b.bin", "b"}, {"sub\\c.bin", "c"}}, {}, {}}));
  testing_support::TestInstallation installation;
  install::StagingList staging;
  install::PayloadStaging files(installation, staging);
  install::walkPayload(payload.reader, files);
  testing_support::FileFaults faults;
  install::commitStaging(staging, installation);
  const std::vector<std::string> afterStaging(faults.log.begin() + 3, faults.log.end());
  EXPECT_EQ(afterStaging,
            (std::vector<std::string>{"flush update.updjournal.updtmp", "replace update.updjournal",
                                      "flush folder .", "replace a.bin", "replace sub/b.bin",
                                      "replace sub/c.bin", "flush folder .", "flush folder sub",
                                      "flush folder ."}));
}

}  // namespace
