// Members compressed chunk by chunk: the chunks' outputs, written one after another, are one
// raw deflate stream of the member's content, whatever the chunks' sizes and contents.
#include "apply/member_compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using install::DeflatedChunk;
using install::MemberChunk;
using install::MemberCompressor;
using Bytes = std::vector<unsigned char>;

/// Text in some stretches and random bytes in others, as game files are: the chunks' streams
/// then end at every bit position, after stored and Huffman blocks alike.
Bytes mixedContent(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const std::string WORDS = "the quick brown fox jumps over the lazy dog\r\n";
  Bytes content;
  while (content.size() < size) {
    const std::size_t stretch = random() % 5000 + 1;
    const bool text = random() % 2 == 0;
    for (std::size_t i = 0; i < stretch && content.size() < size; ++i) {
      content.push_back(text ? static_cast<unsigned char>(WORDS[random() % WORDS.size()])
                             : static_cast<unsigned char>(random()));
    }
  }
  return content;
}

/// The raw deflate stream inflated; fails the test unless it ends exactly at its last byte.
Bytes inflateWhole(const Bytes& stream, std::size_t expectedSize) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
  Bytes out(expectedSize + 1);
  inflater.next_in = const_cast<unsigned char*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(inflater.avail_in, 0u) << "bytes after the stream's end";
  out.resize(inflater.total_out);
  inflateEnd(&inflater);
  return out;
}

struct ChunkingCase {
  const char* name;
  std::vector<std::size_t> chunkSizes;
};

void PrintTo(const ChunkingCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::size_t> randomSizes(std::size_t count, std::size_t largest, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(random() % largest + 1);
  return sizes;
}

class ChunkedMember : public testing::TestWithParam<ChunkingCase> {};

TEST_P(ChunkedMember, JoinsIntoOneStreamOfTheWholeContent) {
  std::size_t total = 0;
  for (std::size_t size : GetParam().chunkSizes) total += size;
  const Bytes content = mixedContent(total, 11);

  MemberCompressor compressor([] { return true; });
  std::vector<DeflatedChunk> results;
  const std::vector<std::size_t>& sizes = GetParam().chunkSizes;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto size = static_cast<std::uint32_t>(sizes[i]);
    while (!compressor.hasRoomFor(size)) results.push_back(compressor.takeEarliest());
    const auto from = content.begin() + static_cast<std::ptrdiff_t>(offset);
    compressor.compress(
        MemberChunk{"member.txt", Bytes(from, from + size), i == 0, i + 1 == sizes.size()});
    offset += size;
  }
  while (compressor.busy()) results.push_back(compressor.takeEarliest());

  ASSERT_EQ(results.size(), sizes.size());
  Bytes joined;
  uLong crc = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].name, "member.txt");
    EXPECT_EQ(results[i].first, i == 0);
    EXPECT_EQ(results[i].last, i + 1 == results.size());
    EXPECT_EQ(results[i].size, sizes[i]) << "chunk " << i << " came back out of order";
    joined.insert(joined.end(), results[i].deflated.begin(), results[i].deflated.end());
    crc = crc32_combine(crc, results[i].crc32, static_cast<z_off_t>(results[i].size));
  }
  EXPECT_EQ(crc, crc32(0, content.data(), static_cast<uInt>(content.size())));
  EXPECT_TRUE(inflateWhole(joined, content.size()) == content);
}

INSTANTIATE_TEST_SUITE_P(
    Chunkings, ChunkedMember,
    testing::Values(ChunkingCase{"whole_in_one", {70000}},
                    ChunkingCase{"empty_member", {0}},
                    ChunkingCase{"empty_chunks_between", {0, 300, 0, 0, 5000, 0}},
                    ChunkingCase{"three_hundred_small_chunks", randomSizes(300, 3000, 5)},
                    ChunkingCase{"full_chunks_and_a_rest",
                                 {MemberCompressor::CHUNK_SIZE, MemberCompressor::CHUNK_SIZE,
                                  12345}}),
    [](const testing::TestParamInfo<ChunkingCase>& info) { return info.param.name; });

// A member is cut into as few chunks as CHUNK_SIZE allows, all but the last of one size and
// the last no more than one byte per chunk shorter.
TEST(ChunkSizes, AreAsFewAndAsEvenAsTheLargestChunkAllows) {
  constexpr std::uint64_t LARGEST = MemberCompressor::CHUNK_SIZE;
  for (const std::uint64_t member :
       {std::uint64_t{0}, std::uint64_t{1}, LARGEST - 1, LARGEST, LARGEST + 1,
        std::uint64_t{685126}, 3 * LARGEST, 3 * LARGEST + 1, std::uint64_t{0xFFFFFFFFu}}) {
    const std::uint64_t chunk = MemberCompressor::chunkSizeFor(static_cast<std::uint32_t>(member));
    ASSERT_GT(chunk, 0u);
    EXPECT_LE(chunk, LARGEST) << member;
    const std::uint64_t chunks = member == 0 ? 1 : (member + chunk - 1) / chunk;
    EXPECT_EQ(chunks, std::max<std::uint64_t>(1, (member + LARGEST - 1) / LARGEST)) << member;
    const std::uint64_t lastChunk = member - (chunks - 1) * chunk;
    if (chunks > 1) {
      EXPECT_GE(lastChunk + chunks, chunk) << member;
    }
  }
}

}  // namespace
