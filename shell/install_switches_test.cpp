// The Windows installer's switches, read from command lines as launchers and scripts write them:
// typed by hand, and quoted whole by a program that passes a list of arguments.
#include "shell/install_switches.h"

#include <gtest/gtest.h>

namespace install {
namespace {

struct SwitchCase {
  const char* line;
  bool silent;
  const char* folder;   // nullptr: none
  const char* logFile;  // nullptr: none
  const char* refusal;  // nullptr: accepted; else a part of the reason, naming the argument
  bool check = false;
  bool usage = false;
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, AreRead) {
  const SwitchCase& row = GetParam();
  const ParsedSwitches parsed = parseInstallSwitches(row.line);
  if (row.refusal) {
    EXPECT_NE(parsed.error.find(row.refusal), std::string::npos)
        << row.line << ": the reason is \"" << parsed.error << "\"";
  } else {
    EXPECT_EQ(parsed.error, "") << row.line;
  }
  const InstallSwitches& got = parsed.switches;
  EXPECT_EQ(got.silent, row.silent) << row.line;
  EXPECT_EQ(got.check, row.check) << row.line;
  EXPECT_EQ(got.usage, row.usage) << row.line;
  EXPECT_EQ(got.folder.value_or("<none>"), row.folder ? row.folder : "<none>") << row.line;
  EXPECT_EQ(got.logFile.value_or("<none>"), row.logFile ? row.logFile : "<none>") << row.line;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Switches,
    testing::Values(
        SwitchCase{"", false, nullptr, nullptr, nullptr},
        SwitchCase{"  \t ", false, nullptr, nullptr, nullptr},
        SwitchCase{"/S", true, nullptr, nullptr, nullptr},
        SwitchCase{"\"/S\"", true, nullptr, nullptr, nullptr},
        SwitchCase{"/s /log=C:\\x.log", true, nullptr, "C:\\x.log", nullptr},
        // The folder is the rest of the line: spaces and a later "/S" belong to it.
        SwitchCase{"/S /D=C:\\Program Files\\Quill moor /S  ", true, "C:\\Program Files\\Quill moor /S",
                   nullptr, nullptr},
        SwitchCase{"/D=\"D:\\Games\\Quillmoor\"", false, "D:\\Games\\Quillmoor", nullptr, nullptr},
        // Quoted whole, as a launcher quotes an argument with spaces: anywhere on the line.
        SwitchCase{"\"/D=Z:\\games\\Quill moor\"", false, "Z:\\games\\Quill moor", nullptr, nullptr},
        SwitchCase{"\"/d=Z:\\games\\Quill moor\" \"/S\" \"/LOG=Z:\\my logs\\p.log\"", true,
                   "Z:\\games\\Quill moor", "Z:\\my logs\\p.log", nullptr},
        SwitchCase{"/LOG=\"C:\\my logs\\patch.log\" /S", true, nullptr, "C:\\my logs\\patch.log",
                   nullptr},
        SwitchCase{"\"/LOG=C:\\my logs\\patch.log\" /S", true, nullptr, "C:\\my logs\\patch.log",
                   nullptr},
        SwitchCase{"/check /S", true, nullptr, nullptr, nullptr, true},
        SwitchCase{"\"/CHECK\"", false, nullptr, nullptr, nullptr, true},
        SwitchCase{"/?", false, nullptr, nullptr, nullptr, false, true},
        // Refused, with the switches beside the fault still read, so the refusal can be told
        // where the run would have told it.
        SwitchCase{"/S /D=", true, "", nullptr, "/D="},
        SwitchCase{"/S \"/D=\"", true, "", nullptr, "/D="},
        SwitchCase{"/LOG= /S", true, nullptr, "", "/LOG="},
        SwitchCase{"/SILENT /LOG=a.log", false, nullptr, "a.log", "\"/SILENT\""},
        SwitchCase{"/S -S", true, nullptr, nullptr, "\"-S\""},
        SwitchCase{"/S C:\\Games", true, nullptr, nullptr, "\"C:\\Games\" is no switch"},
        // The first fault is the one named.
        SwitchCase{"/X /Y", false, nullptr, nullptr, "\"/X\""}));

TEST(Usage, NamesEverySwitchOnALineOfItsOwn) {
  const std::string usage = INSTALL_USAGE;
  for (const char* line : {"\n/S ", "\n/LOG=FILE ", "\n/CHECK ", "\n/D=PATH ", "\n/? "}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace install
