// The Linux edition's options as a table of command lines.
#include "shell/posix/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace install {
namespace {

// Runs a table of command lines through parseCommandLine and compares the error and every option
// with what the row expects. Each row holds the arguments without the program name, which the loop
// puts in front. A refused row also expects all options at their defaults, so the table covers the
// clearing as well as the message.
struct OptionsRow {
  std::vector<const char*> arguments;
  std::string error;  // empty: accepted
  bool help, version, answerYes, check;
  const char* folder;  // null: none
};

TEST(CommandLine, ParsesTheUsualFormsAndRefusesTheRest) {
  // In the "--yes", "--colour" row answerYes is already set when the second argument is refused,
  // yet the row expects false.
  const OptionsRow rows[] = {
      {{}, "", false, false, false, false, nullptr},
      {{"--help"}, "", true, false, false, false, nullptr},
      {{"-h"}, "", true, false, false, false, nullptr},
      {{"--version"}, "", false, true, false, false, nullptr},
      {{"--yes", "--check"}, "", false, false, true, true, nullptr},
      {{"--folder", "/g q"}, "", false, false, false, false, "/g q"},
      {{"--folder=C:\\Games"}, "", false, false, false, false, "C:\\Games"},
      {{"--folder", "--yes"}, "", false, false, false, false, "--yes"},
      {{"--", "--yes"}, "unexpected argument '--yes'", false, false, false, false, nullptr},
      {{"--folder"}, "--folder needs a path", false, false, false, false, nullptr},
      {{"--folder="}, "--folder needs a path", false, false, false, false, nullptr},
      {{"--folder", ""}, "--folder needs a path", false, false, false, false, nullptr},
      {{"--yes", "--colour"}, "unknown option '--colour'", false, false, false, false, nullptr},
      {{"-y"}, "unknown option '-y'", false, false, false, false, nullptr},
      {{"/games/q"}, "unexpected argument '/games/q'", false, false, false, false, nullptr},
  };
  for (const OptionsRow& row : rows) {
    // The parser starts at index 1, so this entry keeps the row's first argument from being
    // skipped.
    std::vector<const char*> argv{"patch_installer"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    const ParsedCommandLine parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string shown = row.arguments.empty() ? "(none)" : row.arguments.front();
    EXPECT_EQ(parsed.error, row.error) << shown;
    EXPECT_EQ(parsed.options.help, row.help) << shown;
    EXPECT_EQ(parsed.options.version, row.version) << shown;
    EXPECT_EQ(parsed.options.answerYes, row.answerYes) << shown;
    EXPECT_EQ(parsed.options.check, row.check) << shown;
    EXPECT_EQ(parsed.options.folder.has_value(), row.folder != nullptr) << shown;
    // A failed EXPECT doesn't stop the test, so an absent folder must be ruled out again before it
    // is dereferenced.
    if (row.folder && parsed.options.folder) {
      EXPECT_EQ(*parsed.options.folder, row.folder);
    }
  }
}

}  // namespace
}  // namespace install
