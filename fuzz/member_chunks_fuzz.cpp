// A member handed to the compressor in chunks of any sizes: the chunks' outputs, written one
// after another, must be one raw deflate stream that zlib inflates to the member's content,
// ending at its last byte, with the CRC-32 of the whole combined from the chunks'.
// The input's first byte tells how many chunk sizes follow (two bytes each, little-endian);
// the rest is the content, cut by those sizes in turn, the last chunk taking what is left.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "apply/member_compressor.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t MOST_CHUNKS = 64;

std::vector<std::size_t> chunkSizes(const std::uint8_t*& data, std::size_t& size) {
  const std::size_t count = size > 0 ? data[0] % 16 + 1 : 1;
  std::vector<std::size_t> pattern;
  for (std::size_t i = 0; i < count && 1 + 2 * i + 1 < size; ++i) {
    pattern.push_back(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  }
  const std::size_t header = size > 0 ? 1 + 2 * pattern.size() : 0;
  data += header;
  size -= header;
  std::vector<std::size_t> sizes;
  std::size_t left = size;
  for (std::size_t i = 0; !pattern.empty() && sizes.size() + 1 < MOST_CHUNKS; ++i) {
    const std::size_t chunk = pattern[i % pattern.size()] % (left + 1);
    if (chunk == left) break;
    sizes.push_back(chunk);
    left -= chunk;
  }
  sizes.push_back(left);
  return sizes;
}

Bytes inflateAll(const Bytes& stream, std::size_t expected, bool& endsAtLastByte) {
  z_stream inflater{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) fuzz::fail("no inflater");
  Bytes out(expected + 1);
  inflater.next_in = const_cast<unsigned char*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&inflater, Z_FINISH);
  endsAtLastByte = status == Z_STREAM_END && inflater.avail_in == 0;
  out.resize(inflater.total_out);
  inflateEnd(&inflater);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::size_t> sizes = chunkSizes(data, size);
  const Bytes content(data, data + size);

  install::MemberCompressor compressor([] { return false; });
  std::vector<install::DeflatedChunk> results;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto chunk = static_cast<std::uint32_t>(sizes[i]);
    while (!compressor.hasRoomFor(chunk)) results.push_back(compressor.takeEarliest());
    compressor.compress({"m", Bytes(content.begin() + offset, content.begin() + offset + chunk),
                         i == 0, i + 1 == sizes.size()});
    offset += chunk;
  }
  while (compressor.busy()) results.push_back(compressor.takeEarliest());

  Bytes joined;
  uLong crc = 0;
  for (const install::DeflatedChunk& chunk : results) {
    joined.insert(joined.end(), chunk.deflated.begin(), chunk.deflated.end());
    crc = crc32_combine(crc, chunk.crc32, static_cast<z_off_t>(chunk.size));
  }
  bool endsAtLastByte = false;
  fuzz::require(inflateAll(joined, content.size(), endsAtLastByte) == content,
                "the joined chunks do not inflate to the content");
  fuzz::require(endsAtLastByte, "the joined stream does not end at its last byte");
  fuzz::require(crc == crc32(0, content.data(), static_cast<uInt>(content.size())),
                "the combined CRC-32 differs from the content's");
  return 0;
}
