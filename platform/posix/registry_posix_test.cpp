// Registry values read from a Wine prefix's user.reg, written the way Wine writes it.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "shell/game.h"
#include "tests/support/test_folder.h"
#include "tests/support/wine_prefix_fixture.h"

namespace {

using platform::readRegistryString;

// Writes a user.reg into a fake Wine prefix and reads single values back through
// readRegistryString, which finds the prefix, loads the file and decodes the matching line. One
// file holds the samples for the whole table of cases, so neighbouring keys and values also test
// that the search stops at the right one. Missing, oversized and non-string values are expected as
// empty strings.
constexpr const char* KEY = install::GAME_KEY;
using install::COMMON_KEY;

class WineRegistry : public testing::Test {
 protected:
  // The body must open a key with a [ line before its values, because the parser ignores values
  // outside the wanted key. The header lines put in front begin with neither [ nor a quote, so
  // they are skipped.
  void writeUserReg(const std::string& body) {
    testing_support::writeFile(prefix.root() / "user.reg",
                               "WINE REGISTRY Version 2\n"
                               ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                               "\n#arch=win64\n\n" +
                                   body);
  }
  testing_support::TestFolder folder;
  testing_support::FakeWinePrefix prefix;
};

TEST_F(WineRegistry, ReadsStringValuesWithWineEscapes) {
  // With its terminator this takes 1,023 bytes, the largest size accepted; the one letter added
  // for TooLong makes 1,024 and is refused.
  const std::string longText(1022, 'a');
  // Two layers of escaping apply: four backslashes here are two in the file and one in the decoded
  // value. A \x escape takes at most four hex digits, so \x00e91 is U+00E9 followed by the digit
  // 1, while \101 is octal for 65, the letter A. The parent key comes first with its own
  // InstallPath, so matching only the start of a key name would return the wrong text.
  writeUserReg(
      "[Software\\\\Brelvane] 1700000000\n"
      "\"InstallPath\"=\"wrong key\"\n"
      "\n"
      "[SOFTWARE\\\\brelvane\\\\Quillmoor] 1700000000\n"
      "#time=1d9f0e2c3b4a5d6\n"
      "@=\"default\"\n"
      "\"InstallPath\"=\"C:\\\\Games\\\\Q \\\"1\\\"\\\\zorva.exe\"\n"
      "\"Plain\"=\"Z:\\\\home\\\\player\"\n"
      "\"Unicode\"=\"\\xe9t\\xe9 \\xd83c\\xdf0e\"\n"
      "\"HexThenDigit\"=\"\\x00e91\"\n"
      "\"Controls\"=\"a\\tb\\101\"\n"
      "\"Nul\"=\"before\\0after\"\n"
      "\"Expandable\"=str(2):\"%USERPROFILE%\\\\Games\"\n"
      "\"Multi\"=str(7):\"one\\0two\\0\"\n"
      "\"Number\"=dword:00000001\n"
      "\"Binary\"=hex:41,42,\\\n"
      "  43\n"
      "\"Longest\"=\"" + longText + "\"\n"
      "\"TooLong\"=\"" + longText + "b\"\n"
      "\n"
      "[Software\\\\Brelvane\\\\Quillmoor\\\\Common] 1700000000\n"
      "\"aPaths\"=\"C:\\\\Games\\\\Q?D:\\\\Other\"\n");
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  } cases[] = {
      {KEY, "InstallPath", "C:\\Games\\Q \"1\"\\zorva.exe"},
      {KEY, "installpath", "C:\\Games\\Q \"1\"\\zorva.exe"},  // names ignore letter case
      {KEY, "Plain", "Z:\\home\\player"},
      {KEY, "Unicode", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\x8E"},  // UTF-16 escapes become UTF-8
      {KEY, "HexThenDigit", "\xC3\xA9" "1"},
      {KEY, "Controls", "a\tbA"},
      {KEY, "Nul", "before"},  // the text ends at its first NUL
      {KEY, "Expandable", ""},  // other types count as missing
      {KEY, "Multi", ""},
      {KEY, "Number", ""},
      {KEY, "Binary", ""},
      {KEY, "Longest", longText},  // 1,022 bytes and the terminator fill the 1,023 offered
      {KEY, "TooLong", ""},
      {KEY, "aPaths", ""},  // a value of a subkey is not the key's
      {KEY, "Missing", ""},
      {COMMON_KEY, "aPaths", "C:\\Games\\Q?D:\\Other"},
      {"Software\\Brelvane\\Other", "InstallPath", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readRegistryString(c.key, c.value), c.expected) << c.key << " " << c.value;
  }
}

TEST_F(WineRegistry, NoPrefixFileMeansNoValue) {
  // An unreadable user.reg gives the same empty string as a missing value, so callers cannot tell
  // the two apart.
  EXPECT_EQ(readRegistryString(KEY, "InstallPath"), "");
}

}  // namespace
