// Staged replacement against what only Windows does: a target held open by another program
// that shares it with nobody cannot be replaced, and is found before anything is replaced.
#include <windows.h>

#include <gtest/gtest.h>

#include "apply/staging.h"
#include "apply/payload_staging.h"
#include "package/install_signals.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

using testing_support::snapshot;
using testing_support::writeFile;

TEST(StagingOnWindows, TargetHeldOpenWithoutSharingFailsTheCommitBeforeAnythingIsReplaced) {
  testing_support::TestFolder folder;
  writeFile("a.bin", "old a");
  writeFile("b.bin", "old b");
  testing_support::PayloadInMemory payload(
      install::serializePayload({1, {{"a.bin", "new a"}, {"b.bin", "new b"}}, {}, {}}));
  testing_support::TestInstallation installation;
  install::StagingList staging;
  install::PayloadStaging files(installation, staging);
  install::walkPayload(payload.reader, files);

  HANDLE held = CreateFileA("b.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_THROW(install::commitStaging(staging, installation), install::InstallAbort);
  CloseHandle(held);

  install::discardStaging(staging);
  EXPECT_EQ(snapshot(folder.path()),
            (std::map<std::string, std::string>{{"a.bin", "old a"}, {"b.bin", "old b"}}));
}

}  // namespace
