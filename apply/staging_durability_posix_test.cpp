// The commit's folders reach the disk after the renames on Linux, so that the replacements
// outlive a power cut: each folder that holds a replaced target, once, after the last rename.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/staging.h"
#include "tests/support/file_faults.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"
#include "tools/payload_builder.h"

namespace {

TEST(StagingDurability, FoldersOfTheReplacedTargetsAreFlushedOnceAfterTheRenames) {
  testing_support::TestFolder folder;
  testing_support::PayloadInMemory payload(tools::serializePayload(
      {1, {{"a.bin", "a"}, {"sub\\b.bin", "b"}, {"sub\\c.bin", "c"}}, {}, {}}));
  payload.reader.readU32();
  testing_support::TestInstallation installation;
  install::StagingList staging;
  install::stageWholeFiles(payload.reader, installation, staging);
  testing_support::FileFaults faults;
  install::commitStaging(staging, installation.messages);
  const std::vector<std::string> afterRenames(faults.log.begin() + 6, faults.log.end());
  EXPECT_EQ(afterRenames, (std::vector<std::string>{"flush folder .", "flush folder sub"}));
}

}  // namespace
