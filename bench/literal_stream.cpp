// Encodes a file as a raw LZMA1 stream (lc 3, lp 0, pb 2) made of literals alone, without an end
// marker: the stream an encoder writes for bytes in which it finds nothing to match, such as
// random ones, at many times the speed of liblzma's encoder, which still searches for matches
// in them. largest_package_wine32.py makes its packages of gigabytes with it.
//   literal_stream INPUT OUTPUT
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned LC = 3;
constexpr unsigned POS_STATES = 1u << 2;  // pb 2
constexpr std::uint16_t HALF = 1024;      // every probability starts at one half (of 2^11)

// LZMA's range encoder: an interval narrowed by each bit in proportion to the bit's
// probability, written out a byte at a time, a carry held back in the cached byte until it
// cannot change.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::FILE* out) : out_(out) {}

  void encodeBit(std::uint16_t& probability, unsigned bit) {
    const std::uint32_t bound = (range_ >> 11) * probability;
    if (bit == 0) {
      range_ = bound;
      probability = static_cast<std::uint16_t>(probability + ((2048 - probability) >> 5));
    } else {
      low_ += bound;
      range_ -= bound;
      probability = static_cast<std::uint16_t>(probability - (probability >> 5));
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shiftLow();
    }
  }

  void flush() {
    for (int i = 0; i < 5; ++i) shiftLow();
  }

 private:
  void shiftLow() {
    if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const unsigned carry = static_cast<unsigned>(low_ >> 32);
      std::uint8_t byte = cache_;
      do {
        putc_unlocked(static_cast<std::uint8_t>(byte + carry), out_);
        byte = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    ++cacheSize_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }

  std::FILE* out_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint64_t cacheSize_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: literal_stream INPUT OUTPUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::perror(in ? argv[2] : argv[1]);
    return 1;
  }
  // After literals alone the coder's state stays 0, so one "is a match" probability per
  // position state, and the literal coder's 0x300 per context of the previous byte's top bits.
  std::uint16_t isMatch[POS_STATES];
  std::vector<std::uint16_t> literal(0x300u << LC, HALF);
  for (auto& p : isMatch) p = HALF;
  RangeEncoder encoder(out);
  std::uint64_t position = 0;
  unsigned previous = 0;
  std::vector<unsigned char> block(1 << 20);
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in)) != 0;) {
    for (std::size_t i = 0; i < got; ++i, ++position) {
      encoder.encodeBit(isMatch[position & (POS_STATES - 1)], 0);
      std::uint16_t* probabilities = &literal[0x300u * (previous >> (8 - LC))];
      unsigned context = 1;
      for (int bit = 7; bit >= 0; --bit) {
        const unsigned value = (block[i] >> bit) & 1u;
        encoder.encodeBit(probabilities[context], value);
        context = (context << 1) | value;
      }
      previous = block[i];
    }
  }
  encoder.flush();
  const bool failed = std::ferror(in) || std::fclose(out) != 0;
  std::fclose(in);
  if (failed) {
    std::perror("literal_stream");
    return 1;
  }
  return 0;
}
