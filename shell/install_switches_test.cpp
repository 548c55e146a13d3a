// The Windows installer's switches, read from command lines as launchers and scripts write them.
#include "shell/install_switches.h"

#include <gtest/gtest.h>

namespace install {
namespace {

struct SwitchCase {
  const char* line;
  bool silent;
  const char* folder;   // nullptr: none
  const char* logFile;  // nullptr: none
  bool refused;
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, AreRead) {
  const SwitchCase& row = GetParam();
  const ParsedSwitches parsed = parseInstallSwitches(row.line);
  EXPECT_EQ(!parsed.error.empty(), row.refused) << row.line << ": " << parsed.error;
  const InstallSwitches& got = parsed.switches;
  EXPECT_EQ(got.silent, row.silent) << row.line;
  EXPECT_EQ(got.folder.value_or("<none>"), row.folder ? row.folder : "<none>") << row.line;
  EXPECT_EQ(got.logFile.value_or("<none>"), row.logFile ? row.logFile : "<none>") << row.line;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Switches,
    testing::Values(
        SwitchCase{"", false, nullptr, nullptr, false},
        SwitchCase{"  \t ", false, nullptr, nullptr, false},
        SwitchCase{"/S", true, nullptr, nullptr, false},
        SwitchCase{"/s /log=C:\\x.log", true, nullptr, "C:\\x.log", false},
        // The folder is the rest of the line: spaces and a later "/S" belong to it.
        SwitchCase{"/S /D=C:\\Program Files\\Quill moor /S  ", true, "C:\\Program Files\\Quill moor /S",
                   nullptr, false},
        SwitchCase{"/D=\"D:\\Games\\Quillmoor\"", false, "D:\\Games\\Quillmoor", nullptr, false},
        SwitchCase{"/LOG=\"C:\\my logs\\patch.log\" /S", true, nullptr, "C:\\my logs\\patch.log",
                   false},
        SwitchCase{"/S /D=", false, nullptr, nullptr, true},
        SwitchCase{"/LOG= /S", false, nullptr, nullptr, true},
        SwitchCase{"/SILENT", false, nullptr, nullptr, true},
        SwitchCase{"-S", false, nullptr, nullptr, true},
        SwitchCase{"/S C:\\Games", false, nullptr, nullptr, true}));

}  // namespace
}  // namespace install
