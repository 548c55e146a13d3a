// The ZIP reader on archives written by Python's zipfile and Info-ZIP's zip: what it reads, what it notices
// (Zip64, a stub before the archive), and the reason it gives for each kind of damage.
#include "tools/make_patch/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_folder.h"

namespace tools {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

/// Writes the archives of the tests with Python's zipfile and Info-ZIP's zip into the current
/// folder.
void makeArchives() {
  writeFile("make.py", R"(import zipfile
with zipfile.ZipFile('plain.zip', 'w') as z:
    z.writestr('Stored.txt', b'stored content', zipfile.ZIP_STORED)
    z.writestr('dir/deflated.txt', b'deflated ' * 100, zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'', zipfile.ZIP_DEFLATED)
with zipfile.ZipFile('bzip2.zip', 'w') as z:
    z.writestr('b.txt', b'bzip2 ' * 100, zipfile.ZIP_BZIP2)
with open('big.txt', 'wb') as f:
    f.write(b'zip64 content')
)");
  ASSERT_EQ(std::system("python3 make.py"), 0);
  // Info-ZIP's zip writes Zip64 records when forced to.
  ASSERT_EQ(std::system("zip -q -fz zip64.zip big.txt"), 0);
}

/// The member's content read from `archive` written as a file, in pieces of `chunkSize`.
std::string contentOf(const std::string& archive, const std::string& name, std::size_t chunkSize = CHUNK_SIZE) {
  writeFile("read.zip", archive);
  const ZipDirectory directory = readZipDirectoryFile("read.zip");
  for (const ZipMember& member : directory.members) {
    if (member.name != name) continue;
    MemberContentReader reader("read.zip", directory.base, member, chunkSize);
    std::string content;
    copyChunks(reader, [&](std::string_view piece) { content.append(piece); });
    return content;
  }
  return "<no member>";
}

TEST(ZipReader, ReadsMembersInDirectoryOrderAndNoticesZip64AndStubs) {
  testing_support::TestFolder folder;
  makeArchives();
  const std::string plain = readFile("plain.zip");
  const ZipDirectory directory = readZipDirectory(plain);
  ASSERT_EQ(directory.members.size(), 3u);
  EXPECT_EQ(directory.members[0].name, "Stored.txt");
  EXPECT_EQ(directory.members[0].method, ZIP_STORED);
  EXPECT_EQ(directory.members[1].method, ZIP_DEFLATED);
  EXPECT_FALSE(directory.zip64);
  EXPECT_EQ(contentOf(plain, "Stored.txt"), "stored content");
  std::string deflated;
  for (int i = 0; i < 100; ++i) deflated += "deflated ";
  EXPECT_EQ(contentOf(plain, "dir/deflated.txt"), deflated);
  EXPECT_EQ(contentOf(plain, "empty.txt"), "");
  // Pieces smaller than the stored bytes and the content: every boundary of the inflater's
  // input and output is crossed.
  for (std::size_t chunkSize : {1, 7, 64}) {
    EXPECT_EQ(contentOf(plain, "dir/deflated.txt", chunkSize), deflated) << chunkSize;
    EXPECT_EQ(contentOf(plain, "Stored.txt", chunkSize), "stored content") << chunkSize;
  }

  // A self-extracting stub before the archive shifts every offset.
  const std::string stubbed = std::string(100, 'S') + plain;
  EXPECT_EQ(readZipDirectory(stubbed).base, 100u);
  EXPECT_EQ(contentOf(stubbed, "dir/deflated.txt"), deflated);

  const std::string zip64 = readFile("zip64.zip");
  EXPECT_TRUE(readZipDirectory(zip64).zip64);
  EXPECT_EQ(contentOf(zip64, "big.txt"), "zip64 content");

  const ZipDirectory bzip2 = readZipDirectory(readFile("bzip2.zip"));
  EXPECT_EQ(bzip2.members[0].method, 12);
  EXPECT_FALSE(bzip2.members[0].readable());
}

TEST(ZipReader, NamesTheDamage) {
  testing_support::TestFolder folder;
  makeArchives();
  const std::string plain = readFile("plain.zip");
  const std::size_t end = plain.rfind("PK\x05\x06");
  const std::size_t directory = plain.find("PK\x01\x02");
  const std::size_t secondLocal = plain.find("PK\x03\x04", 4);
  const std::size_t storedData = plain.find("stored content");

  auto changed = [&](std::size_t at, char byte) {
    std::string copy = plain;
    copy[at] = byte;
    return copy;
  };
  const struct {
    const char* what;
    std::string archive;
    const char* reason;
  } rows[] = {
      {"too short", "PK", "too short"},
      {"no end record", std::string(200, '\0'), "no end of central directory record"},
      {"cut before the directory", plain.substr(0, directory) + plain.substr(end), "outside the archive"},
      {"entry signature", changed(directory + 1, 'X'), "entry 1 of 3 is damaged"},
      {"one entry more counted", changed(end + 10, 4), "entry"},
      {"one entry fewer counted", changed(end + 10, 2), "more than the 2 entries"},
      {"local header", changed(secondLocal + 2, 'X'), "local header is missing"},
      {"stored byte", changed(storedData, 'S'), "CRC-32 mismatch"},
      {"bzip2", readFile("bzip2.zip"), "compressed with bzip2, which this tool cannot read"},
  };
  for (const auto& row : rows) {
    try {
      writeFile("damaged.zip", row.archive);
      const ZipDirectory parsed = readZipDirectoryFile("damaged.zip");
      for (const ZipMember& member : parsed.members) readMemberContent("damaged.zip", parsed.base, member);
      ADD_FAILURE() << row.what << ": accepted";
    } catch (const ZipError& error) {
      EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos)
          << row.what << " gave: " << error.what();
    }
  }
}

}  // namespace
}  // namespace tools
