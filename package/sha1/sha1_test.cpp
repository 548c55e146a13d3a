// SHA-1 on every block path this processor can run: the FIPS 180-1 vectors, agreement with
// the portable path on every length around blocks and on megabytes at any alignment, and the
// same digest whatever pieces sha1Update is given.
#include "package/sha1/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace install {
namespace {

const Sha1Path ALL_PATHS[] = {Sha1Path::portable, Sha1Path::ssse3, Sha1Path::avx2,
                              Sha1Path::shaExtensions};

std::string hex(const Sha1Digest& digest) {
  std::string out;
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    out += two;
  }
  return out;
}

std::vector<unsigned char> randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

std::string digestOnPath(Sha1Path path, const unsigned char* bytes, std::size_t size) {
  const std::optional<Sha1Digest> digest =
      sha1DigestUsing(path, bytes, static_cast<std::uint32_t>(size));
  return digest ? hex(*digest) : "(path not supported)";
}

// Feeds `size` bytes through sha1Update in pieces of `pieceSize`, with an empty update at a
// null pointer after each piece.
std::string digestInPieces(Sha1Path path, const unsigned char* bytes, std::size_t size,
                           std::size_t pieceSize) {
  Sha1State state;
  if (!sha1InitialiseUsing(state, path)) return "(path not supported)";
  for (std::size_t done = 0; done < size; done += pieceSize) {
    sha1Update(state, bytes + done, std::min(pieceSize, size - done));
    sha1Update(state, nullptr, 0);
  }
  return hex(sha1Finalise(state));
}

class Sha1OnPath : public testing::TestWithParam<Sha1Path> {
 protected:
  void SetUp() override {
    if (!sha1BlockFunction(GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << sha1PathName(GetParam()) << " path";
    }
  }
};

// The paths that are checked against the portable one, the reference.
class Sha1AgainstPortable : public Sha1OnPath {};

TEST_P(Sha1OnPath, MatchesTheFipsVectors) {
  struct Row {
    std::string message;
    bool atNull;  // the empty message given as a null pointer
    const char* digest;
  };
  const Row rows[] = {
      {"abc", false, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", false,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), false, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", false, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"", true, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Row& row : rows) {
    const auto* bytes =
        row.atNull ? nullptr : reinterpret_cast<const unsigned char*>(row.message.data());
    const std::string name = row.atNull ? "null" : row.message.substr(0, 60);
    EXPECT_EQ(digestOnPath(GetParam(), bytes, row.message.size()), row.digest) << name;
    EXPECT_EQ(digestInPieces(GetParam(), bytes, row.message.size(), 1000), row.digest) << name;
  }
}

TEST_P(Sha1OnPath, PiecesOfEverySizeGiveTheOneCallDigest) {
  const std::vector<unsigned char> bytes = randomBytes(1000, 7);
  const std::string whole = digestOnPath(GetParam(), bytes.data(), bytes.size());
  // Pieces that end inside a block, exactly on one, and span several.
  for (std::size_t pieceSize = 1; pieceSize <= 200; ++pieceSize) {
    ASSERT_EQ(digestInPieces(GetParam(), bytes.data(), bytes.size(), pieceSize), whole)
        << "pieces of " << pieceSize;
  }
}

TEST_P(Sha1AgainstPortable, OnEveryLengthUpTo300) {
  const std::vector<unsigned char> bytes = randomBytes(300, 11);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    ASSERT_EQ(digestOnPath(GetParam(), bytes.data(), length),
              digestOnPath(Sha1Path::portable, bytes.data(), length))
        << "length " << length;
  }
}

TEST_P(Sha1AgainstPortable, OnMegabytesAtAnyAlignment) {
  const std::vector<unsigned char> bytes = randomBytes((4u << 20) + 64, 13);
  std::mt19937 random(17);
  for (int i = 0; i < 10; ++i) {
    // Any start within a block, and odd and even counts of whole blocks.
    const std::size_t start = random() % 64;
    const std::size_t length = random() % (bytes.size() - start);
    ASSERT_EQ(digestOnPath(GetParam(), bytes.data() + start, length),
              digestOnPath(Sha1Path::portable, bytes.data() + start, length))
        << "start " << start << ", length " << length;
  }
}

std::string testName(const testing::TestParamInfo<Sha1Path>& info) {
  std::string name = sha1PathName(info.param);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Sha1OnPath, testing::ValuesIn(ALL_PATHS), testName);
INSTANTIATE_TEST_SUITE_P(EveryFasterPath, Sha1AgainstPortable,
                         testing::Values(Sha1Path::ssse3, Sha1Path::avx2, Sha1Path::shaExtensions),
                         testName);

TEST(Sha1, OffersThePathsTheProcessorHasAndUsesTheFastest) {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's own processor check, independent of ours: a path that the processor can
  // run and we do not offer would leave its tests skipped in silence.
  const bool has[] = {
      true,
      __builtin_cpu_supports("ssse3") != 0,
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
          __builtin_cpu_supports("bmi2"),
      __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1"),
  };
#else
  const bool has[] = {true, false, false, false};
#endif
  std::vector<Sha1Path> expected;
  for (Sha1Path path : ALL_PATHS) {
    if (has[static_cast<int>(path)]) expected.push_back(path);
  }
  ASSERT_EQ(supportedSha1Paths(), expected);
  // For the test run's log (scripts/test.sh): which paths this processor ran.
  std::string ran;
  for (Sha1Path path : expected) ran += std::string(ran.empty() ? "" : ", ") + sha1PathName(path);
  std::printf("SHA-1 paths run: %s\n", ran.c_str());

  Sha1State state;
  sha1Initialise(state);
  EXPECT_EQ(state.compress, sha1BlockFunction(expected.back()));
  const std::vector<unsigned char> bytes = randomBytes(100000, 19);
  EXPECT_EQ(hex(sha1Digest(bytes.data(), static_cast<std::uint32_t>(bytes.size()))),
            digestOnPath(Sha1Path::portable, bytes.data(), bytes.size()));
  EXPECT_EQ(hex(sha1Digest(nullptr, 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace install
