// Resource rewrites of real Windows executables (built by tools/tests.cmake with MinGW): the
// tree kept as it was apart from the change, the checksum as the linker computes it, and the
// executables the rewrite must refuse. attach_resources_test.py checks the results
// with independent readers.
#include "tools/attaching/pe_resources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "package/package_check.h"
#include "resources/resource_ids.h"
#include "tests/support/test_folder.h"
#include "tools/attaching/pe_version.h"
#include "tools/files/byte_fields.h"
#include "tools/packages/package_builder.h"

namespace tools {
namespace {

const char* const ARCHITECTURES[] = {"i686", "x86_64"};

std::string fixture(const std::string& arch) {
  const std::filesystem::path path =
      std::filesystem::path(BUILD_ROOT) / "tools" / "pe_fixtures" / ("pe_fixture_" + arch + ".exe");
  return std::filesystem::exists(path) ? testing_support::readFile(path) : "";
}

std::string find(const std::vector<PeResource>& resources, const std::string& type,
                 const std::string& name, std::uint32_t language) {
  for (const PeResource& resource : resources) {
    if (resource.type == type && resource.name == name && resource.language == language) return resource.bytes;
  }
  return "<none>";
}

constexpr std::uint32_t NEUTRAL = 0, ENGLISH_US = 0x409, GERMAN = 0x407;
/// The installer's message text, which a patch's executable need not carry again.
const ResourceName MESSAGES{RESOURCE_TYPE_TEXT(IDR_MESSAGES_TYPE), IDR_MESSAGES};

TEST(PeResources, ChecksumIsTheLinkersAndSurvivesARewrite) {
  for (const char* arch : ARCHITECTURES) {
    const std::string image = fixture(arch);
    if (image.empty()) GTEST_SKIP() << "no MinGW executable for " << arch;
    const std::size_t pe = static_cast<std::size_t>(loadField(image, 0x3C, 4));
    EXPECT_EQ(peChecksum(image), loadField(image, pe + 24 + 64, 4)) << arch;
    const std::string changed = changePeResources(image, {{"PATCHDATA", 101, "x"}});
    EXPECT_EQ(peChecksum(changed), loadField(changed, pe + 24 + 64, 4)) << arch;
  }
}

TEST(PeResources, ReplacesAddsAndRemovesKeepingTheRest) {
  for (const char* arch : ARCHITECTURES) {
    const std::string image = fixture(arch);
    if (image.empty()) GTEST_SKIP() << "no MinGW executable for " << arch;
    const std::vector<PeResource> before = readPeResources(image);
    ASSERT_EQ(find(before, "10", "5", GERMAN), std::string("deutsch fuenf\0", 14)) << arch;

    // Unchanged, the tree reads back entry for entry.
    const std::vector<PeResource> same = readPeResources(changePeResources(image, {}));
    ASSERT_EQ(same.size(), before.size());
    for (std::size_t i = 0; i < same.size(); ++i) {
      EXPECT_EQ(std::tie(same[i].type, same[i].name, same[i].language, same[i].bytes),
                std::tie(before[i].type, before[i].name, before[i].language, before[i].bytes));
    }

    // A package far larger than the section was, one the section never had, a removal, and a
    // replacement of the resource that has two languages.
    const std::string package(700000, 'p');
    const std::string changed = changePeResources(
        image, {{"PATCHDATA", 101, package}, {"patchdata", 102, "second"}, {"10", 5, "five"}},
        {{"LOCAL", 103}, {"10", 7}});
    const std::vector<PeResource> after = readPeResources(changed);
    EXPECT_EQ(find(after, "PATCHDATA", "101", NEUTRAL), package);
    EXPECT_EQ(find(after, "PATCHDATA", "102", NEUTRAL), "second");
    EXPECT_EQ(find(after, "10", "5", ENGLISH_US), "five");
    EXPECT_EQ(find(after, "10", "5", GERMAN), "five");
    EXPECT_EQ(find(after, "10", "GREETING", NEUTRAL), find(before, "10", "GREETING", NEUTRAL));
    EXPECT_EQ(find(after, "LOCAL", "103", NEUTRAL), "<none>");
    EXPECT_EQ(find(after, "10", "7", NEUTRAL), "<none>");
    EXPECT_EQ(after.size(), before.size() - 1);  // two removed, one added (and 101 replaced)

    // Attaching again to a rewritten executable, smaller this time.
    const std::string again = changePeResources(changed, {{"PATCHDATA", 101, "small"}});
    EXPECT_EQ(find(readPeResources(again), "PATCHDATA", "101", NEUTRAL), "small");
    EXPECT_LT(again.size(), changed.size());
  }
}

/// `bytes` written out in pieces of `chunkSize`.
std::string written(const SplicedBytes& bytes, std::size_t chunkSize) {
  std::string out;
  bytes.write([&](std::string_view piece) { out.append(piece); }, chunkSize);
  return out;
}

TEST(PeResources, PackageLeftInItsFileGivesTheImageBuiltInMemory) {
  testing_support::TestFolder folder;
  PackageSettings small;
  small.dictionarySize = 1u << 16;
  const struct {
    const char* what;
    std::string package;
  } rows[] = {
      // Its version goes into the version resource, read from the file's first bytes.
      {"a package", buildPackage(std::string("\x2A\0\0\0", 4) + std::string(5000, 'v') + std::string(3, '\0'), small)},
      // An odd size puts every byte behind it at an odd offset, across the checksum's words.
      {"odd-sized bytes", std::string(700001, 'p') + "end"},
  };
  for (const char* arch : ARCHITECTURES) {
    const std::string image = fixture(arch);
    if (image.empty()) GTEST_SKIP() << "no MinGW executable for " << arch;
    for (const auto& row : rows) {
      testing_support::writeFile("package.bin", row.package);
      const std::string inMemory =
          changePeResources(image, withPackageVersion({{install::PATCHDATA_TYPE, IDR_PATCHDATA, row.package}}), {MESSAGES});
      const std::vector<Attachment> versioned =
          withPackageVersion({{install::PATCHDATA_TYPE, IDR_PATCHDATA, SplicedBytes::wholeFile("package.bin")}});
      EXPECT_EQ(versioned.size(), row.package.size() < 700000 ? 2u : 1u) << row.what << ": the version resource";
      const SplicedBytes spliced = changedPeImage(image, versioned, {MESSAGES});
      for (std::size_t chunkSize : {std::size_t{1} << 20, std::size_t{4097}, std::size_t{1}}) {
        EXPECT_TRUE(written(spliced, chunkSize) == inMemory) << arch << ", " << row.what << ", pieces of " << chunkSize;
      }
      EXPECT_EQ(peChecksum(inMemory), loadField(inMemory, loadField(inMemory, 0x3C, 4) + 24 + 64, 4)) << arch;
    }
  }
}

TEST(PeResources, RefusesWhatItCannotRewrite) {
  const std::string image = fixture("i686");
  if (image.empty()) GTEST_SKIP() << "no MinGW executable";
  const std::size_t pe = static_cast<std::size_t>(loadField(image, 0x3C, 4));
  const std::size_t optional = pe + 24;
  const std::size_t sections = optional + loadField(image, pe + 4 + 16, 2);
  const std::size_t count = loadField(image, pe + 4 + 2, 2);
  const std::size_t last = sections + 40 * (count - 1);  // .reloc, behind the resources

  auto changed = [&](std::size_t at, std::uint64_t value, int size) {
    std::string copy = image;
    storeLittleEndian(copy, at, value, size);
    return copy;
  };
  const std::uint32_t lastFlags = static_cast<std::uint32_t>(loadField(image, last + 36, 4));
  const std::size_t resourceDirectory = optional + 96 + 8 * 2;
  const std::size_t resourceSection = static_cast<std::size_t>(loadField(image, sections + 40 * (count - 2) + 20, 4));
  const struct {
    const char* what;
    std::string image;
    const char* reason;
  } rows[] = {
      {"not an executable", "just text, not an executable", "no MZ header"},
      {"no PE header", changed(0x3C, 0x10, 4), "no PE header"},
      {"signed", changed(optional + 96 + 8 * 4, 0x1000, 4), "signed"},
      {"no resources", changed(resourceDirectory, 0, 4), "no resource section"},
      {"a section in use behind the resources", changed(last + 36, lastFlags & ~0x02000000u, 4),
       "follows the resource section"},
      {"a directory entry at the wrong level", changed(resourceSection + 16 + 4, 0x10, 4), "damaged"},
      {"a name outside the section", changed(resourceSection + 16, 0x8000FFF0, 4), "damaged"},
  };
  for (const auto& row : rows) {
    try {
      changePeResources(row.image, {{"PATCHDATA", 101, "x"}});
      ADD_FAILURE() << row.what << ": accepted";
    } catch (const PeError& error) {
      EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos)
          << row.what << " gave: " << error.what();
    }
  }
}

}  // namespace
}  // namespace tools
