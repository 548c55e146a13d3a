// The payload manifest read from real files: every kind of line, and the faults it names.
#include "tools/payload_manifest.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace tools {
namespace {

// Writes manifests and their source files into a test folder and checks what the reader returns or
// what its error says. The first test goes through readPayloadManifest, where a source such as
// new/game.ini must resolve against the manifest's own folder, patch. The second hands text
// straight to parsePayloadManifest with "." as the folder.
TEST(PayloadManifest, ReadsEveryKindOfLineInOrder) {
  testing_support::TestFolder folder;
  testing_support::writeFile("patch/new/game.ini", "[game]\r\n");
  testing_support::writeFile("patch/new/empty", "");
  testing_support::writeFile("patch/new/stone.dds", "DDS stone");
  // CRLF and LF endings are mixed, and the comment line contains the word version, so neither may
  // disturb the result. Member and delete-member lines name no archive: they belong to the archive
  // line above them.
  testing_support::writeFile("patch/manifest.txt",
                             "# version 15 of the game\r\n"
                             "version -1\r\n"
                             "\n"
                             "file data\\game.ini = new/game.ini\n"
                             "archive data\\textures.zip\n"
                             "member stone.dds = new/stone.dds\n"
                             "delete-member old.dds\n"
                             "delete bin\\old.dll\n"
                             "file with spaces.txt = new/empty\n"
                             "archive data\\sounds.zip\n"
                             "delete readme.txt\n");
  const PayloadDescription payload = readPayloadManifest("patch/manifest.txt");
  // -1 must arrive as 4294967295, the largest 32-bit value; one more, 4294967296, is a fault in
  // the table below.
  EXPECT_EQ(payload.version, 0xFFFFFFFFu);
  ASSERT_EQ(payload.files.size(), 2u);
  EXPECT_EQ(payload.files[0].name, "data\\game.ini");
  EXPECT_EQ(payload.files[0].content, "[game]\r\n");
  // Only the first space ends the keyword, so the name keeps its own spaces up to the equals sign.
  EXPECT_EQ(payload.files[1].name, "with spaces.txt");
  EXPECT_EQ(payload.files[1].content, "");
  ASSERT_EQ(payload.archives.size(), 2u);
  EXPECT_EQ(payload.archives[0].name, "data\\textures.zip");
  ASSERT_EQ(payload.archives[0].members.size(), 1u);
  EXPECT_EQ(payload.archives[0].members[0].name, "stone.dds");
  EXPECT_EQ(payload.archives[0].members[0].content, "DDS stone");
  EXPECT_EQ(payload.archives[0].deletedMembers, std::vector<std::string>{"old.dds"});
  EXPECT_EQ(payload.archives[1].name, "data\\sounds.zip");
  EXPECT_TRUE(payload.archives[1].members.empty());
  EXPECT_EQ(payload.deletedFiles, (std::vector<std::string>{"bin\\old.dll", "readme.txt"}));
}

TEST(PayloadManifest, NamesTheFaultyLine) {
  testing_support::TestFolder folder;
  // a.bin exists so that the rows naming it fail for their intended fault and not for an
  // unreadable source.
  testing_support::writeFile("a.bin", "a");
  const struct {
    const char* text;
    const char* fault;
  } rows[] = {
      {"version 1\nfiles a = a.bin\n", "line 2: unknown keyword"},
      {"file a = a.bin\n", "no version"},
      {"version 1\nversion 2\n", "line 2: a second version"},
      {"version 4294967296\n", "line 1: version must be"},
      {"version 12abc\n", "line 1: version must be"},
      {"version\n", "line 1: version must be"},
      {"version 1\nmember m = a.bin\n", "line 2: member before any archive"},
      {"version 1\ndelete-member m\n", "line 2: delete-member before any archive"},
      {"version 1\nfile a\n", "line 2: expected \"NAME = SOURCE\""},
      {"version 1\nfile  = a.bin\n", "line 2: empty name"},
      {"version 1\nfile a = missing.bin\n", "line 2: cannot read"},
      {"version 1\ndelete \n", "line 2: empty name"},
  };
  for (const auto& row : rows) {
    try {
      parsePayloadManifest(row.text, ".");
      // Reached only when parsing threw nothing. ADD_FAILURE does not stop the test, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const ManifestError& error) {
      EXPECT_NE(std::string(error.what()).find(row.fault), std::string::npos)
          << row.text << " gave: " << error.what();
    }
  }
}

}  // namespace
}  // namespace tools
