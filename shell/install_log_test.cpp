// The /LOG file on the real file system: kept from run to run, its folders made for it, and the
// error's line naming the failed file with the system's reason.
#include "shell/install_log.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "tests/support/test_folder.h"

namespace install {
namespace {

using testing_support::readFile;
using testing_support::TestFolder;
using testing_support::writeFile;

TEST(InstallLogFile, IsAppendedToRunAfterRun) {
  TestFolder folder;
  writeFile("patch.log", "an earlier run\r\n");
  for (const char* run : {"first", "second"}) {
    InstallLog log;
    ASSERT_TRUE(log.open("patch.log"));
    log.line(run);
  }
  EXPECT_EQ(readFile("patch.log"), "an earlier run\r\nfirst\r\nsecond\r\n");
}

TEST(InstallLogFile, MakesTheFoldersItLiesIn) {
  TestFolder folder;
  InstallLog log;
  // Absolute, with folders that exist and two that do not.
  const std::string path = (folder.path() / "logs" / "today" / "patch.log").string();
  ASSERT_TRUE(log.open(path));
  log.line("kept");
  EXPECT_EQ(readFile(folder.path() / "logs" / "today" / "patch.log"), "kept\r\n");
}

TEST(InstallLogFile, RefusesAPathThroughAFile) {
  TestFolder folder;
  writeFile("zorva.exe", "MZ");
  InstallLog log;
  EXPECT_FALSE(log.open("zorva.exe/patch.log"));
  EXPECT_FALSE(log.isOpen());
  log.line("nowhere");  // taken and dropped
}

TEST(LoggingDialogError, NamesTheFailedFileAndTheReason) {
  TestFolder folder;
  InstallOutcome outcome;
  outcome.failure = {FileOperation::replace, "README.txt",
                     std::make_error_code(std::errc::permission_denied)};
  {
    InstallLog log;
    ASSERT_TRUE(log.open("patch.log"));
    LoggingDialog dialog(log, nullptr, &outcome);
    dialog.showError(u"Unknown error");
    LoggingDialog withoutOutcome(log, nullptr);
    withoutOutcome.showError(u"Unknown error");
  }
  EXPECT_EQ(readFile("patch.log"),
            "Error: Unknown error (README.txt could not be replaced: " +
                std::make_error_code(std::errc::permission_denied).message() +
                ")\r\nError: Unknown error\r\n");
}

}  // namespace
}  // namespace install
