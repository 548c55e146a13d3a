// The attached resource table: written by the attacher, read by the installer's parser, and
// carried by a real executable that still runs.
#include "tools/attaching/resource_attacher.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/posix/attached_resources.h"
#include "tests/support/test_folder.h"

namespace tools {
namespace {

using platform::posix::parseResourceTable;

std::optional<platform::posix::ResourceTable> parse(const std::string& file) {
  return parseResourceTable(reinterpret_cast<const unsigned char*>(file.data()), 0, file.size());
}

std::string entryBytes(const std::string& file, const std::string& type, unsigned id) {
  auto table = parse(file);
  if (!table) return "<no table>";
  for (const auto& entry : table->entries) {
    if (entry.type == type && entry.id == id) return file.substr(entry.offset, entry.size);
  }
  return "<no entry>";
}

const std::string IMAGE = "\x7f" "ELF image bytes that must stay as they are";

TEST(ResourceAttacher, AttachesAfterTheImageAndReplacesByTypeAndId) {
  const std::string first = attachResources(IMAGE, {{"PATCHDATA", 101, "package one"},
                                                   {"LOCAL", 103, std::string("t\0e\0x\0t\0", 8)}});
  EXPECT_EQ(first.substr(0, IMAGE.size()), IMAGE);
  EXPECT_EQ(parse(first)->tableStart, IMAGE.size());
  EXPECT_EQ(entryBytes(first, "PATCHDATA", 101), "package one");
  EXPECT_EQ(entryBytes(first, "LOCAL", 103), std::string("t\0e\0x\0t\0", 8));

  // Attaching again keeps the image and the other entries, and replaces the same type and id.
  const std::string second = attachResources(first, {{"PATCHDATA", 101, "package two"},
                                                    {"PATCHDATA", 102, ""}});
  EXPECT_EQ(second.substr(0, IMAGE.size()), IMAGE);
  EXPECT_EQ(parse(second)->tableStart, IMAGE.size());
  EXPECT_EQ(parse(second)->entries.size(), 3u);
  EXPECT_EQ(entryBytes(second, "PATCHDATA", 101), "package two");
  EXPECT_EQ(entryBytes(second, "PATCHDATA", 102), "");
  EXPECT_EQ(entryBytes(second, "LOCAL", 103), std::string("t\0e\0x\0t\0", 8));
}

TEST(ResourceAttacher, PackageLeftInItsFileGivesTheImageBuiltInMemory) {
  testing_support::TestFolder folder;
  // An image that carries a table already, and a package whose odd size moves what follows.
  const std::string carrying = attachResources(IMAGE, {{"LOCAL", 103, "text"}, {"PATCHDATA", 101, "old"}});
  const std::string package = std::string(100001, 'p') + "end";
  testing_support::writeFile("package.bin", package);
  const std::string inMemory = attachResources(carrying, {{"PATCHDATA", 101, package}, {"PATCHDATA", 102, "x"}});
  const SplicedBytes spliced =
      attachedImage(carrying, {{"PATCHDATA", 101, SplicedBytes::wholeFile("package.bin")}, {"PATCHDATA", 102, "x"}});
  for (std::size_t chunkSize : {std::size_t{1} << 20, std::size_t{333}, std::size_t{1}}) {
    std::string written;
    spliced.write([&](std::string_view piece) { written.append(piece); }, chunkSize);
    EXPECT_TRUE(written == inMemory) << "pieces of " << chunkSize;
  }
  EXPECT_EQ(entryBytes(inMemory, "PATCHDATA", 101), package);
  EXPECT_EQ(entryBytes(inMemory, "LOCAL", 103), "text");
}

TEST(ResourceAttacher, DamagedOrMissingTablesAreNotRead) {
  EXPECT_FALSE(parse(IMAGE));
  EXPECT_FALSE(parse(""));
  const std::string table = attachResources(IMAGE, {{"PATCHDATA", 101, "package"}});
  std::string badMagic = table;
  badMagic.back() ^= 1;
  EXPECT_FALSE(parse(badMagic));
  // Any cut keeps no trailer that fits; a table moved behind extra bytes no longer adds up.
  EXPECT_FALSE(parse(table.substr(0, table.size() - 1)));
  EXPECT_FALSE(parse(table.substr(1)));
  // An entry that points past its table.
  std::string farEntry = table;
  const std::size_t directory = table.size() - 32 - (18 + 9);
  farEntry[directory + 4] = '\x7f';  // size byte 0 of the only entry
  EXPECT_FALSE(parse(farEntry));
}

TEST(ResourceAttacher, CommandKeepsAnExecutableRunnable) {
  testing_support::TestFolder folder;
  testing_support::writeFile("package.bin", "a package");
  const std::string attach = std::string(BUILD_ROOT) + "/tools/attach_resources";
  ASSERT_EQ(std::system(("cp /bin/true installer && " + attach +
                         " installer PATCHDATA:101=package.bin >/dev/null && ./installer")
                            .c_str()),
            0);
  EXPECT_EQ(entryBytes(testing_support::readFile("installer"), "PATCHDATA", 101), "a package");
  EXPECT_NE(std::system((attach + " installer PATCHDATA=package.bin 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((attach + " installer PATCHDATA:101=missing 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace tools
