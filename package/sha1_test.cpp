// SHA-1 against the FIPS 180-1 vectors, on both block functions, whole and in pieces.
#include "package/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace install {
namespace {

std::string hex(const Sha1Digest& digest) {
  std::string out;
  // Two digits and the terminator snprintf writes.
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    out += two;
  }
  return out;
}

// One parameter of the suite. `get` is called when a test starts rather than when the table is
// built, and returns null if this processor cannot run the path.
struct BlockPath {
  const char* name;
  Sha1BlockFunction (*get)();
};

const BlockPath PATHS[] = {
    {"portable", [] { return Sha1BlockFunction{sha1BlocksPortable}; }},
    {"shaExtensions", sha1BlocksShaExtensions},
};

// Feeds `bytes` in pieces of the given sizes (the rest in one piece) through one block path.
std::string digestInPieces(Sha1BlockFunction compress, const std::string& bytes,
                           const std::vector<std::size_t>& pieces = {}) {
  Sha1State state;
  sha1Initialise(state);
  // Must follow sha1Initialise, which stores its own choice of block function in the state.
  state.compress = compress;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t done = 0;
  // The pieces may add up to at most bytes.size(); beyond that the subtraction for the rest would
  // wrap round to a huge length.
  for (std::size_t piece : pieces) {
    sha1Update(state, p + done, piece);
    done += piece;
  }
  sha1Update(state, p + done, bytes.size() - done);
  return hex(sha1Finalise(state));
}

class Sha1Path : public testing::TestWithParam<BlockPath> {
 protected:
  void SetUp() override {
    compress_ = GetParam().get();
    // A skip in SetUp keeps the test body from running, so the bodies use compress_ without a null
    // check.
    if (!compress_) GTEST_SKIP() << "this processor has no SHA extensions";
  }
  Sha1BlockFunction compress_ = nullptr;
};

TEST_P(Sha1Path, MatchesTheFipsVectors) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  // The lengths differ in how the padding falls, which needs at least nine bytes (0x80 and the
  // eight-byte length). "abc" fits in one block; 56 bytes need 65 and so spill into a second; a
  // million bytes are exactly 15,625 blocks, so the padding gets a block of its own; the empty
  // message is padding alone.
  const Vector vectors[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(digestInPieces(compress_, v.message), v.digest) << v.message.substr(0, 60);
  }
}

TEST_P(Sha1Path, PiecesGiveTheSameDigestAsOneUpdate) {
  std::mt19937 random(7);
  std::string bytes(1000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string whole = digestInPieces(compress_, bytes);
  // Pieces that end inside a block, exactly on one, and span several.
  const std::vector<std::vector<std::size_t>> splits = {
      {1}, {63}, {64}, {65}, {1, 1, 62, 64, 127}, {200, 0, 300}, {999}};
  // For example, {1, 1, 62, 64, 127} ends pieces at 1, 2, 64, 128 and 255, leaving 745 bytes for
  // the last update, while {200, 0, 300} puts an empty update in the middle of a block.
  for (const auto& split : splits) {
    EXPECT_EQ(digestInPieces(compress_, bytes, split), whole) << "first piece " << split[0];
  }
}

INSTANTIATE_TEST_SUITE_P(BothBlockFunctions, Sha1Path, testing::ValuesIn(PATHS),
                         [](const testing::TestParamInfo<BlockPath>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must be unique.
                           return std::string(info.param.name);
                         });

TEST(Sha1, ExtensionsAgreeWithThePortableCodeOnEveryLengthAroundBlocks) {
  Sha1BlockFunction extensions = sha1BlocksShaExtensions();
  if (!extensions) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937 random(11);
  // 265 bytes: the lengths run through four block boundaries and, before each, the step where the
  // padding no longer fits, such as 55 to 56.
  std::string bytes(4 * 64 + 9, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string prefix = bytes.substr(0, length);
    ASSERT_EQ(digestInPieces(extensions, prefix), digestInPieces(sha1BlocksPortable, prefix))
        << "length " << length;
  }
}

TEST(Sha1, EmptyRangeAtANullPointerIsTheEmptyDigest) {
  EXPECT_EQ(hex(sha1Digest(nullptr, 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  Sha1State state;
  sha1Initialise(state);
  sha1Update(state, reinterpret_cast<const unsigned char*>("ab"), 2);
  // An empty update between "ab" and "c" must leave the two buffered bytes alone, so the result is
  // still the digest of "abc".
  sha1Update(state, nullptr, 0);
  sha1Update(state, reinterpret_cast<const unsigned char*>("c"), 1);
  EXPECT_EQ(hex(sha1Finalise(state)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, OneCallDigestUsesTheFastestPathAndAgrees) {
  const std::string bytes(100000, 'z');
  EXPECT_EQ(hex(sha1Digest(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()))),
            digestInPieces(sha1BlocksPortable, bytes));
  Sha1State state;
  sha1Initialise(state);
  Sha1BlockFunction extensions = sha1BlocksShaExtensions();
  // Comparing function pointers shows which path sha1Initialise chose; equal digests alone could
  // not tell the paths apart.
  EXPECT_EQ(state.compress, extensions ? extensions : sha1BlocksPortable);
}

}  // namespace
}  // namespace install
