// The payload manifest read from real files: every kind of line, and the faults it names.
#include "tools/packages/payload_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_folder.h"

namespace tools {
namespace {

// Checks the manifest format in both directions, using real files under relative paths. The first
// test reads a manifest from disk and compares the parsed payload field by field, the second hands
// short faulty texts to the parser and looks for a fragment of each message, and the third writes
// a payload, reads it back and compares the serialized bytes. Each test makes its TestFolder
// before it touches a file, and the relative paths that follow count on that order.
TEST(PayloadManifest, ReadsEveryKindOfLineInOrder) {
  testing_support::TestFolder folder;
  testing_support::writeFile("patch/new/game.ini", "[game]\r\n");
  testing_support::writeFile("patch/new/empty", "");
  testing_support::writeFile("patch/new/stone.dds", "DDS stone");
  // The text mixes a comment that holds a keyword, lines ending in a carriage return, and a blank
  // line. The first space ends the keyword, so "file with spaces.txt = new/empty" names the file
  // "with spaces.txt".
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
  const install::PayloadDescription payload = readPayloadManifest("patch/manifest.txt");
  // A negative version is kept as its unsigned 32-bit pattern: -1 becomes 2^32 - 1.
  EXPECT_EQ(payload.version, 0xFFFFFFFFu);
  ASSERT_EQ(payload.files.size(), 2u);
  // The two file lines stand apart in the text with other kinds between them, so the indexes check
  // that order is kept within a kind.
  EXPECT_EQ(payload.files[0].name, "data\\game.ini");
  EXPECT_EQ(payload.files[0].content, "[game]\r\n");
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

// Forty hexadecimal digits in the form of a string literal, which the compiler joins to its
// neighbours in the rows below. Being well formed, it lets a row fail for the fault it names
// instead of a malformed digest.
#define SHA_A "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"

TEST(PayloadManifest, NamesTheFaultyLine) {
  testing_support::TestFolder folder;
  testing_support::writeFile("a.bin", "a");
  // Opening a folder as a stream can succeed on some platforms and fail only on reading, so it
  // needs a row apart from the missing file.
  std::filesystem::create_directory("folder");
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
      {"version 1\nfile a = folder\n", "line 2: cannot read"},
      {"version 1\ndelete \n", "line 2: empty name"},
      {"version 1\nsource-version 1\nsource-version 2\n", "line 3: a second source-version"},
      {"version 1\nsource-version x\n", "line 2: source-version must be"},
      {"version 1\nmember-difference 1 " SHA_A " 1 " SHA_A " m = a.bin\n", "line 2: member-difference before any archive"},
      {"version 1\nfile-difference 1 " SHA_A " 1 " SHA_A " a = a.bin\n", "line 2: a difference, but no source-version"},
      {"version 1\nsource-version 0\nfile-difference 1 " SHA_A " 1 a = a.bin\n", "line 3: \"a\" is no SHA-1"},
      {"version 1\nsource-version 0\nfile-difference -1 " SHA_A " 1 " SHA_A " a = a.bin\n", "line 3: \"-1\" is no size"},
      {"version 1\nsource-version 0\nfile-difference 1 " SHA_A " 1 " SHA_A "\n", "line 3: expected \"OLDSIZE"},
  };
  // In the row that leaves out the second digest, the payload name slides into its place, which is
  // why the expected fault is that "a" is no SHA-1.
  for (const auto& row : rows) {
    try {
      parsePayloadManifest(row.text, ".");
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const ManifestError& error) {
      // Searches for the fragment instead of comparing whole messages, so the wording around it
      // may change while the line number and the fault stay checked.
      EXPECT_NE(std::string(error.what()).find(row.fault), std::string::npos)
          << row.text << " gave: " << error.what();
    }
  }
}

TEST(PayloadManifest, WrittenManifestReadsBackAsTheSamePayload) {
  testing_support::TestFolder folder;
  install::PayloadDescription payload;
  // Stored as 4294967293, so the written line must read back to the same 32 bits whichever sign it
  // is written with.
  payload.version = static_cast<std::uint32_t>(-3);
  // Names that need care as source files: folders, a space, " = ", "..", a byte above 0x7F,
  // and two names that differ only in letter case.
  payload.files = {{"Data\\Game.ini", "ini"}, {"with space = x.txt", ""}, {"..\\up.txt", "up"},
                   {"caf\xE9.txt", "cafe"}, {"data\\game.INI", "other case"}};
  payload.archives = {{"Data\\Textures.zip", {{"stone.dds", "stone"}, {"dir/Moss.dds", "moss"}}, {"old.dds"}},
                      {"empty.zip", {}, {}}};
  // The two leading spaces belong to the second name and must survive the space that follows the
  // keyword.
  payload.deletedFiles = {"bin\\old.dll", "  spaced"};
  payload.withDifferences = true;
  payload.sourceVersion = 14;
  // Both digests start as zeros and get one byte each, at opposite ends. A reversed byte order or
  // a dropped leading zero would then change the text checked below.
  install::DifferenceEnds ends{3, {}, 5, {}};
  ends.sourceDigest[0] = 0xAB;
  ends.resultDigest[19] = 0x0F;
  payload.fileDifferences = {{"Zorva.exe", ends, "file bytes"}, {"with space.dll", ends, ""}};
  payload.archives[0].memberDifferences = {{"moss.dds", ends, "member bytes"}};
  writePayloadManifest(payload, "patch/patch.manifest", {"first comment", "second\ncomment"});

  const install::PayloadDescription read = readPayloadManifest("patch/patch.manifest");
  // Comparing serialized bytes covers the whole payload at once, and EXPECT_TRUE keeps a failure
  // from printing binary data.
  EXPECT_TRUE(serializePayload(read) == serializePayload(payload));
  const std::string text = testing_support::readFile("patch/patch.manifest");
  // The text before the first "version" must be the two comments alone; the line break inside the
  // second one has become a space, so it cannot start a manifest line.
  EXPECT_EQ(text.substr(0, text.find("version")), "# first comment\n# second comment\n");
  EXPECT_NE(text.find("file Data\\Game.ini = files/Data/Game.ini\n"), std::string::npos) << text;
  EXPECT_NE(text.find("member stone.dds = members/Data/Textures.zip/stone.dds\n"), std::string::npos) << text;
  EXPECT_NE(text.find("source-version 14\n"), std::string::npos) << text;
  // 0xAB in the first byte gives "ab" and 38 zeros; 0x0F in the last byte gives 39 zeros and "f".
  EXPECT_NE(text.find("file-difference 3 ab" + std::string(38, '0') + " 5 " + std::string(39, '0') +
                      "f Zorva.exe = differences/Zorva.exe\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("member-difference 3 "), std::string::npos) << text;
  EXPECT_NE(text.find(" moss.dds = differences/Data/Textures.zip/moss.dds\n"), std::string::npos) << text;
  // Every source lies inside the patch folder.
  for (const auto& [name, content] : testing_support::snapshot("patch")) {
    for (const auto& component : std::filesystem::path(name)) EXPECT_NE(component, "..") << name;
  }

  // A manifest is read by lines: a break would split the name in two, and a carriage return at the
  // end would be taken for part of the line ending.
  for (const char* bad : {"line\nbreak", "ends in\r"}) {
    install::PayloadDescription withBadName;
    withBadName.deletedFiles = {bad};
    EXPECT_THROW(writePayloadManifest(withBadName, "bad.manifest"), ManifestError);
  }
}

}  // namespace
}  // namespace tools
