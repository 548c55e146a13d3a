// Packages from our builder: the header of the shipped package, a round trip through the
// installer's own check and decoder, and a decode by an independent tool (xz).
#include "tools/packages/package_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "package/package_check.h"
#include "package/package_decode.h"
#include "tests/support/test_folder.h"

namespace tools {
namespace {

// Tests both ways of making a package: from a payload held in memory, and piece by piece from
// sources. The sample payload comes from a generator with a fixed seed, so repeated calls agree.
// sourcedFrom turns a held description into one that hands its contents over in small pieces, and
// writtenPackage packs that; the result must equal what buildPackage makes of the held one. The
// other tests check the header, the decoding by the installer and by xz, the packed size, and the
// refusal of contents whose size differs from the plan.
install::PayloadDescription samplePayload() {
  std::mt19937 random(3);
  std::string code;
  // Calls with relative targets, which the x86 filter turns absolute before compression.
  for (int i = 0; i < 4000; ++i) {
    code += '\xE8';
    const std::uint32_t target = random() % 5000;
    code.append(reinterpret_cast<const char*>(&target), 4);
    code += "\x55\x89\xE5";
  }
  install::PayloadDescription payload;
  payload.version = 15;
  payload.files = {{"zorva.exe", code}, {"data\\empty.txt", ""}};
  payload.archives = {{"data\\textures.zip", {{"stone.dds", std::string(3000, 's')}}, {"old.dds"}}};
  payload.deletedFiles = {"readme_old.txt"};
  return payload;
}

std::string decodeWithInstaller(const std::string& package) {
  platform::ResourceView view;
  view.found = true;
  // Borrows the string's bytes, so the package must outlive the view.
  view.data = reinterpret_cast<const unsigned char*>(package.data());
  view.size = static_cast<std::uint32_t>(package.size());
  const install::PackageBytes bytes = install::checkPackage(view, install::MessageTable{});
  return install::decodePackageToMemory(bytes.data, bytes.size);
}

TEST(PackageBuilder, WritesTheHeaderOfTheShippedPackage) {
  const std::string payload = serializePayload(samplePayload());
  const std::string package = buildPackage(payload);
  // The expected size field, lowest byte first, worked out here by hand so that the test does not
  // lean on the builder's own helper.
  const std::string size = {static_cast<char>(payload.size() & 0xFF),
                            static_cast<char>(payload.size() >> 8 & 0xFF),
                            static_cast<char>(payload.size() >> 16 & 0xFF),
                            static_cast<char>(payload.size() >> 24)};
  // The explicit 6 keeps the zero bytes of the literal. The byte 5D stands for pb 2, lp 0, lc 3,
  // and the next four bytes are 0x02000000, the 32 MiB dictionary.
  EXPECT_EQ(package.substr(0, 14), std::string("\x01\x5D\x00\x00\x00\x02", 6) + size +
                                       std::string(4, '\0'));
}

TEST(PackageBuilder, RoundTripsThroughTheInstallersCheckAndDecoder) {
  const std::string payload = serializePayload(samplePayload());
  for (bool endMarker : {true, false}) {
    PackageSettings settings;
    settings.endMarker = endMarker;
    const std::string package = buildPackage(payload, settings);
    EXPECT_LT(package.size(), payload.size() / 2);
    EXPECT_TRUE(decodeWithInstaller(package) == payload) << "end marker " << endMarker;
  }
  // An empty description still serializes to a few bytes, so this is the smallest payload the
  // round trip covers.
  const std::string empty = serializePayload(install::PayloadDescription{});
  EXPECT_TRUE(decodeWithInstaller(buildPackage(empty)) == empty) << "the 7-byte payload";
}

TEST(PackageBuilder, PackedSizeIsTheSizeOfThePackagesStream) {
  const std::string payload = serializePayload(samplePayload());
  for (bool x86Filter : {true, false}) {
    PackageSettings settings;
    settings.x86Filter = x86Filter;
    const std::string package = buildPackage(payload, settings);
    // The package is 14 header bytes, the stream and 20 digest bytes; the rest after subtracting
    // both ends is the stream.
    EXPECT_EQ(packedSize(payload, settings), package.size() - 14 - 20) << "x86 filter " << x86Filter;
  }
}

/// The description's contents read from sources that hand them over `piece` bytes at a time.
install::SourcedPayload sourcedFrom(const install::PayloadDescription& held, std::size_t piece) {
  // The inner function keeps its own copy of the content, so a source stays valid without the
  // description. With pieces of 4, ten bytes arrive as 4, 4 and 2; an empty content calls the sink
  // not at all.
  auto source = [piece](const std::string& content) {
    return install::ContentSource{content.size(), [content, piece](const install::ByteSink& sink) {
                           for (std::size_t at = 0; at < content.size(); at += piece) {
                             sink(std::string_view(content).substr(at, piece));
                           }
                         }};
  };
  // Differences are not carried over, so this suits descriptions without them, such as the sample.
  install::SourcedPayload sourced{held.version, {}, {}, held.deletedFiles};
  for (const install::FileEntry& file : held.files) sourced.files.push_back({file.name, source(file.content)});
  for (const install::ArchiveEntry& archive : held.archives) {
    install::SourcedArchive copy{archive.name, {}, archive.deletedMembers};
    for (const install::MemberEntry& member : archive.members) copy.members.push_back({member.name, source(member.content)});
    sourced.archives.push_back(copy);
  }
  return sourced;
}

std::string writtenPackage(const install::SourcedPayload& payload) {
  std::string package;
  // Packs with the default settings, so the result can be compared with a buildPackage call that
  // also uses the defaults.
  const std::uint64_t size = writePackage(
      payloadSize(payload), [&](const install::ByteSink& sink) { writePayload(payload, sink); },
      [&](std::string_view piece) { package.append(piece); });
  EXPECT_EQ(size, package.size());
  return package;
}

TEST(PackageBuilder, PackageWrittenPieceByPieceIsTheOneBuiltInMemory) {
  // A member larger than the encoder's slice of the payload, so that the slices' seams fall
  // inside contents as well as between records.
  install::PayloadDescription held = samplePayload();
  std::string large;
  // 3 << 19 is 1.5 MiB, more than the encoder's 1 MiB slice. The multiplication and remainder make
  // the row numbers jump about (0, 7919, 15838, and 2944 for the row with i = 13), so that the
  // text is not one short repeat.
  for (int i = 0; large.size() < (3u << 19); ++i) large += "row " + std::to_string(i * 7919 % 100003) + ";";
  held.archives[0].members.push_back({"large.dat", large});
  const std::string expected = buildPackage(serializePayload(held));
  // The size 1 must stay last: its turn removes the large member from `held`, and `expected` was
  // built with that member in place.
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{1}}) {
    if (piece == 1) held.archives[0].members.pop_back();  // byte by byte, the small ones only
    const std::string inMemory = piece == 1 ? buildPackage(serializePayload(held)) : expected;
    EXPECT_TRUE(writtenPackage(sourcedFrom(held, piece)) == inMemory) << "pieces of " << piece;
  }
}

TEST(PackageBuilder, RefusesContentsOfAnotherSizeThanPlanned) {
  // The declared size and the bytes really given are set apart, so that a test can make them
  // disagree.
  const auto giving = [](std::uint64_t declared, std::string bytes) {
    install::SourcedPayload payload;
    payload.files.push_back({"a.bin", {declared, [bytes](const install::ByteSink& sink) { sink(bytes); }}});
    return payload;
  };
  // The texts have 9 and 11 bytes against a declared 10, one too few and one too many. The error
  // expected is the one from laying out the payload, not the builder's own.
  for (const auto& [declared, given] : {std::pair<std::uint64_t, const char*>{10, "nine byte"},
                                        std::pair<std::uint64_t, const char*>{10, "eleven byte"}}) {
    EXPECT_THROW(writtenPackage(giving(declared, given)), install::PayloadLayoutError) << given;
  }
  const install::SourcedPayload fine = giving(4, "four");
  std::string ignored;
  // Here the contents keep their promise and the total given to writePackage is one too high, so
  // it is the builder's count after the last piece that must fail.
  EXPECT_THROW(writePackage(payloadSize(fine) + 1, [&](const install::ByteSink& sink) { writePayload(fine, sink); },
                            [&](std::string_view piece) { ignored.append(piece); }),
               PackageBuildError);
}

TEST(PackageBuilder, StreamDecodesWithXz) {
  testing_support::TestFolder folder;
  const std::string payload = serializePayload(samplePayload());
  const std::string package = buildPackage(payload);
  // Skips the 14-byte header and leaves off the 20-byte trailer, 34 bytes in all.
  testing_support::writeFile("stream.lzma", package.substr(14, package.size() - 34));
  // The raw format carries no settings, so the filter, dictionary and lc/lp/pb are spelled out to
  // match the default package.
  ASSERT_EQ(std::system("xz --format=raw --x86 --lzma1=dict=32MiB,lc=3,lp=0,pb=2 -dc stream.lzma"
                        " > payload.bin"),
            0);
  EXPECT_TRUE(testing_support::readFile("payload.bin") == payload);
}

}  // namespace
}  // namespace tools
