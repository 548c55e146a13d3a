// Differences made from pairs of contents and applied twice: by a small reader of the layout in
// package/difference_format.h written here, which also checks every segment's limits, and by
// the installer's own applier: the result must come back byte for byte, and a difference of
// alike contents must be small.
#include "tools/differences/difference_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "apply/difference_apply.h"
#include "package/difference_format.h"
#include "package/payload_source.h"
#include "platform/little_endian.h"

namespace tools {
namespace {

std::uint32_t readU32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("the difference ends within a number");
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

/// What applying a difference gave, and what the difference holds beyond the source: its
/// extra bytes and the add bytes that are not zero.
struct Applied {
  std::string result;
  int segments = 0;
  std::size_t newInformation = 0;
};

/// Applies `difference` to `source`; raises std::runtime_error where the layout or a segment's
/// limits are broken.
Applied applyDifference(const std::string& source, const std::string& difference) {
  Applied applied;
  std::string& result = applied.result;
  std::int64_t position = 0;
  std::size_t at = 0;
  while (at < difference.size()) {
    ++applied.segments;
    const std::uint32_t count = readU32(difference, at);
    if (count == 0) throw std::runtime_error("a segment without controls");
    std::size_t controls = at + 4;
    std::uint64_t addTotal = 0, extraTotal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      addTotal += readU32(difference, controls + 12 * i);
      extraTotal += readU32(difference, controls + 12 * i + 4);
    }
    if (addTotal + extraTotal > install::DIFFERENCE_SEGMENT_OUTPUT) throw std::runtime_error("a segment makes too much");
    std::size_t added = controls + 12 * std::size_t{count};
    std::size_t extra = added + addTotal;
    if (extra + extraTotal > difference.size()) throw std::runtime_error("a segment ends early");
    at = extra + extraTotal;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t add = readU32(difference, controls + 12 * i);
      const std::uint32_t copy = readU32(difference, controls + 12 * i + 4);
      const auto seek = static_cast<std::int32_t>(readU32(difference, controls + 12 * i + 8));
      if (position < 0 || position + add > static_cast<std::int64_t>(source.size())) {
        throw std::runtime_error("an add outside the source");
      }
      for (std::uint32_t j = 0; j < add; ++j) {
        applied.newInformation += difference[added] != 0;
        result += static_cast<char>(static_cast<unsigned char>(source[static_cast<std::size_t>(position++)]) +
                                    static_cast<unsigned char>(difference[added++]));
      }
      result.append(difference, extra, copy);
      applied.newInformation += copy;
      extra += copy;
      position += seek;
    }
  }
  return applied;
}

/// The result that the installer's applier makes, checked against the result's size and SHA-1.
std::string installerResult(const std::string& source, const std::string& difference, const std::string& result) {
  std::string record;
  platform::appendLittleEndian(record, static_cast<std::uint32_t>(difference.size()), 4);
  install::MemoryPayloadSource payload(record + difference, 1 << 16);
  install::PayloadReader reader(payload);
  install::RecordContent content(reader);
  const std::vector<unsigned char> sourceBytes(source.begin(), source.end());
  install::MemorySource old(sourceBytes);
  install::DifferenceEnds ends;
  ends.sourceSize = static_cast<std::uint32_t>(source.size());
  ends.sourceDigest = install::sha1Digest(reinterpret_cast<const unsigned char*>(source.data()), ends.sourceSize);
  ends.resultSize = static_cast<std::uint32_t>(result.size());
  ends.resultDigest = install::sha1Digest(reinterpret_cast<const unsigned char*>(result.data()), ends.resultSize);
  std::string made;
  install::applyDifference(old, content, ends, [&](install::ByteView piece) {
    made.append(reinterpret_cast<const char*>(piece.data), piece.size);
  });
  return made;
}

std::string randomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

/// Machine-code-like content: a few instruction shapes with relative call targets, so that a
/// shift moves every target's distance a little.
std::string codeLike(std::uint32_t seed, std::size_t size) {
  std::mt19937 generator(seed);
  std::string code;
  while (code.size() < size) {
    switch (generator() % 4) {
      case 0: code += "\x55\x89\xe5"; break;
      case 1: code += "\xe8" + randomBytes(generator(), 2) + std::string(2, '\0'); break;
      case 2: code += "\x8b\x45" + std::string(1, static_cast<char>(generator() % 32)); break;
      default: code += "\xc3\x90"; break;
    }
  }
  code.resize(size);
  return code;
}

struct Pair {
  const char* name;
  std::string source, result;
  /// The most bytes that the difference may add to the source (extra bytes and add bytes other
  /// than zero), as a share of the result's size (plus 64).
  double share;
  int leastSegments;
};

std::vector<Pair> pairs() {
  const std::string program = codeLike(1, 200'000);
  std::string oneByte = program;
  oneByte[123'456] ^= 0x20;
  std::string inserted = program;
  inserted.insert(50'000, randomBytes(2, 300));
  const std::string large = codeLike(3, 3 * install::DIFFERENCE_SEGMENT_OUTPUT + 12'345);
  std::string largeChanged = large;
  for (std::size_t at = 1000; at < largeChanged.size(); at += 100'000) largeChanged[at] ^= 1;
  const std::string stranger = randomBytes(4, 5000);
  return {
      {"one byte changed", program, oneByte, 0.01, 1},
      {"bytes inserted", program, inserted, 0.01, 1},
      {"empty source", "", stranger, 1.01, 1},
      {"empty result", program, "", 0, 1},
      {"both empty", "", "", 0, 1},
      {"source shorter than the result", program.substr(0, 20'000), program, 1.01, 1},
      {"unrelated content", randomBytes(5, 10'000), stranger, 1.05, 1},
      // Unrelated bytes that leave every copy longer than a segment.
      {"unrelated, several segments long", randomBytes(6, 1000), randomBytes(7, 3 * install::DIFFERENCE_SEGMENT_OUTPUT), 1.01, 3},
      {"several segments of matches", large, largeChanged, 1.01, 4},
  };
}

TEST(DifferenceMaker, AppliedToItsSourceGivesTheResult) {
  for (const Pair& pair : pairs()) {
    SCOPED_TRACE(pair.name);
    const std::string difference = makeDifference(pair.source, pair.result);
    const Applied applied = applyDifference(pair.source, difference);
    ASSERT_EQ(applied.result, pair.result);
    EXPECT_EQ(installerResult(pair.source, difference, pair.result), pair.result);
    EXPECT_GE(applied.segments, pair.leastSegments);
    EXPECT_LE(applied.newInformation, pair.result.size() * pair.share + 64);
  }
}

TEST(DifferenceMaker, AlikeContentsGiveMostlyZeroAdds) {
  // Code shifted by an insertion: what is not the inserted bytes comes from the source.
  const std::string program = codeLike(8, 100'000);
  std::string shifted = program;
  shifted.insert(40'000, "new function");
  const std::string difference = makeDifference(program, shifted);
  std::size_t zeros = 0;
  for (char c : difference) zeros += c == 0;
  EXPECT_GT(zeros, shifted.size() * 9 / 10);
}

TEST(DifferenceMaker, SourcesOf2GiBAreRefused) {
  // A view of that size over a small buffer: it is refused before it is read.
  const char byte = 0;
  const std::string_view huge(&byte, install::DIFFERENCE_SIZE_LIMIT);
  EXPECT_THROW(makeDifference(huge, "x"), DifferenceError);
  EXPECT_THROW(makeDifference("x", huge), DifferenceError);
}

}  // namespace
}  // namespace tools
