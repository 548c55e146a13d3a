// Packages from our builder: the header of the shipped package, a round trip through the
// installer's own check and decoder, and a decode by an independent tool (xz).
#include "tools/package_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "package/package_check.h"
#include "package/package_decode.h"
#include "tests/support/test_folder.h"

namespace tools {
namespace {

// Checks the package builder byte for byte, with one sample payload behind most of the tests. The
// generator has a fixed seed, so separate calls of samplePayload give equal payloads and can be
// compared with each other. A payload is serialized, packed, and then taken apart again, either by
// decodeWithInstaller, which runs the installer's check before its decoder, or by the xz command.
PayloadDescription samplePayload() {
  std::mt19937 random(3);
  std::string code;
  // Calls with relative targets, which the x86 filter turns absolute before compression.
  for (int i = 0; i < 4000; ++i) {
    code += '\xE8';
    const std::uint32_t target = random() % 5000;
    code.append(reinterpret_cast<const char*>(&target), 4);
    code += "\x55\x89\xE5";
  }
  PayloadDescription payload;
  payload.version = 15;
  payload.files = {{"zorva.exe", code}, {"data\\empty.txt", ""}};
  payload.archives = {{"data\\textures.zip", {{"stone.dds", std::string(3000, 's')}}, {"old.dds"}}};
  payload.deletedFiles = {"readme_old.txt"};
  return payload;
}

std::string decodeWithInstaller(const std::string& package) {
  platform::ResourceView view;
  view.found = true;
  // The view points into the string without copying it, so the package must stay alive while the
  // view is used.
  view.data = reinterpret_cast<const unsigned char*>(package.data());
  view.size = static_cast<std::uint32_t>(package.size());
  const install::PackageBytes bytes = install::checkPackage(view, install::MessageTable{});
  return install::decodePackageToMemory(bytes.data, bytes.size);
}

TEST(PackageBuilder, WritesTheHeaderOfTheShippedPackage) {
  const std::string payload = serializePayload(samplePayload());
  const std::string package = buildPackage(payload);
  // Low byte first: a payload of 0x00012345 bytes gives 45 23 01 00.
  const std::string size = {static_cast<char>(payload.size() & 0xFF),
                            static_cast<char>(payload.size() >> 8 & 0xFF),
                            static_cast<char>(payload.size() >> 16 & 0xFF),
                            static_cast<char>(payload.size() >> 24)};
  // The length 6 is given because the literal holds zero bytes, at the first of which it would
  // otherwise end. 5D is (2 * 5 + 0) * 9 + 3 = 93, and 00 00 00 02 is the 32 MiB dictionary, low
  // byte first.
  EXPECT_EQ(package.substr(0, 14), std::string("\x01\x5D\x00\x00\x00\x02", 6) + size +
                                       std::string(4, '\0'));
}

TEST(PackageBuilder, RoundTripsThroughTheInstallersCheckAndDecoder) {
  const std::string payload = serializePayload(samplePayload());
  for (bool endMarker : {true, false}) {
    PackageSettings settings;
    settings.endMarker = endMarker;
    const std::string package = buildPackage(payload, settings);
    // The sample repeats itself heavily, so a package of half its size or more would mean that the
    // encoder hardly compressed.
    EXPECT_LT(package.size(), payload.size() / 2);
    EXPECT_TRUE(decodeWithInstaller(package) == payload) << "end marker " << endMarker;
  }
  const std::string empty = serializePayload(PayloadDescription{});
  EXPECT_TRUE(decodeWithInstaller(buildPackage(empty)) == empty) << "the 7-byte payload";
}

TEST(PackageBuilder, PackedSizeIsTheSizeOfThePackagesStream) {
  const std::string payload = serializePayload(samplePayload());
  for (bool x86Filter : {true, false}) {
    PackageSettings settings;
    settings.x86Filter = x86Filter;
    const std::string package = buildPackage(payload, settings);
    // Takes off the 14-byte header and the 20-byte SHA-1 trailer, which packedSize does not count.
    EXPECT_EQ(packedSize(payload, settings), package.size() - 14 - 20) << "x86 filter " << x86Filter;
  }
}

TEST(PackageBuilder, TakenPayloadIsTheSerializedOneWithTheContentsGivenUp) {
  PayloadDescription taken = samplePayload();
  EXPECT_TRUE(takePayload(taken) == serializePayload(samplePayload()));
  EXPECT_TRUE(taken.files[0].content.empty() && taken.archives[0].members[0].content.empty());
  EXPECT_EQ(taken.files[0].name, "zorva.exe");
}

TEST(PackageBuilder, StreamDecodesWithXz) {
  testing_support::TestFolder folder;
  const std::string payload = serializePayload(samplePayload());
  const std::string package = buildPackage(payload);
  // The second argument is a length, not an end: 34 is the 14 header bytes skipped plus the 20
  // trailer bytes left off.
  testing_support::writeFile("stream.lzma", package.substr(14, package.size() - 34));
  // A raw stream does not describe itself, so the command must repeat the filter and the
  // properties the package was built with.
  ASSERT_EQ(std::system("xz --format=raw --x86 --lzma1=dict=32MiB,lc=3,lp=0,pb=2 -dc stream.lzma"
                        " > payload.bin"),
            0);
  EXPECT_TRUE(testing_support::readFile("payload.bin") == payload);
}

}  // namespace
}  // namespace tools
