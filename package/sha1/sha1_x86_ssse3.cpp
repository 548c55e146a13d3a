// SHA-1 block function for x86 processors with SSSE3 but no SHA extensions: the message
// schedule of the next block is computed four words at a time in vector registers, between
// the scalar rounds of the current block, which read W[t] + K from a small buffer.
#include "package/sha1/sha1_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#include "package/sha1/sha1_x86_rounds.h"

namespace install {

namespace {

#define SSSE3_TARGET __attribute__((target("ssse3")))

constexpr std::uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

/// The last eight groups of four schedule words; group g sits at g mod 8.
struct Schedule {
  __m128i w[8];
};

SSSE3_TARGET SHA1_INLINE __m128i rotateLanes(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

/// Computes schedule words 4G to 4G+3 of the block at `block` from the groups before, and
/// stores them plus K into wk[4G..4G+3].
template <int G>
SSSE3_TARGET SHA1_INLINE void scheduleGroup(Schedule& s, const unsigned char* block,
                                            std::uint32_t* wk) {
  __m128i& w = s.w[G % 8];
  if constexpr (G < 4) {
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)),
                         byteSwap);
  } else if constexpr (G < 8) {
    // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). The last word's W[t-3] is the first
    // word of this very group: take it as zero, then add its share, rol1 of rol1 of the first
    // word's sum, afterwards (rotation distributes over xor).
    const __m128i &minus4 = s.w[(G - 1) % 8], &minus8 = s.w[(G - 2) % 8],
                  &minus12 = s.w[(G - 3) % 8], &minus16 = s.w[(G - 4) % 8];
    const __m128i sum = _mm_xor_si128(
        _mm_xor_si128(_mm_srli_si128(minus4, 4), minus8),
        _mm_xor_si128(_mm_alignr_epi8(minus12, minus16, 8), minus16));
    w = _mm_xor_si128(rotateLanes(sum, 1), rotateLanes(_mm_slli_si128(sum, 12), 2));
  } else {
    // From t = 32 on, W[t] = rol2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]): no word of the group
    // depends on another.
    const __m128i &minus4 = s.w[(G - 1) % 8], &minus8 = s.w[(G - 2) % 8],
                  &minus16 = s.w[(G - 4) % 8], &minus28 = s.w[(G - 7) % 8],
                  &minus32 = s.w[(G - 8) % 8];
    const __m128i sum = _mm_xor_si128(_mm_xor_si128(_mm_alignr_epi8(minus4, minus8, 8), minus16),
                                      _mm_xor_si128(minus28, minus32));
    w = rotateLanes(sum, 2);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 4 * G),
                   _mm_add_epi32(w, _mm_set1_epi32(static_cast<int>(K[G / 5]))));
}

template <int... G>
SSSE3_TARGET SHA1_INLINE void scheduleBlock(Schedule& s, const unsigned char* block,
                                            std::uint32_t* wk, std::integer_sequence<int, G...>) {
  (scheduleGroup<G>(s, block, wk), ...);
}

/// Rounds 4G to 4G+3 of the current block, and group G of the next block's schedule.
template <int G>
SSSE3_TARGET SHA1_INLINE void fourRoundsAndGroup(Working& working, const std::uint32_t* wk,
                                                 Schedule& s, const unsigned char* next,
                                                 std::uint32_t* nextWk) {
  round<4 * G, 4>(working, wk);
  round<4 * G + 1, 4>(working, wk);
  scheduleGroup<G>(s, next, nextWk);
  round<4 * G + 2, 4>(working, wk);
  round<4 * G + 3, 4>(working, wk);
}

template <int... G>
SSSE3_TARGET SHA1_INLINE void blockAndNextSchedule(Working& working, const std::uint32_t* wk,
                                                   Schedule& s, const unsigned char* next,
                                                   std::uint32_t* nextWk,
                                                   std::integer_sequence<int, G...>) {
  (fourRoundsAndGroup<G>(working, wk, s, next, nextWk), ...);
}

}  // namespace

SSSE3_TARGET SHA1_REALIGN_STACK void sha1BlocksSsse3(std::uint32_t state[5],
                                                     const unsigned char* blocks,
                                                     std::size_t count) {
  if (count == 0) return;
  constexpr auto GROUPS = std::make_integer_sequence<int, 20>{};
  // W[t] + K of the current block and of the next, as plain words written with unaligned
  // stores: the buffer needs no more than a word's alignment.
  std::uint32_t wk[2][80];
  Schedule s;
  scheduleBlock(s, blocks, wk[0], GROUPS);
  std::uint32_t chained[5] = {state[0], state[1], state[2], state[3], state[4]};
  Working working = {{chained[0], chained[1], chained[2], chained[3], chained[4]}};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* block = blocks + 64 * i;
    sha1PrefetchAhead(block, count - i);
    // After the last block the schedule runs once more, over that block again, and is not used.
    const unsigned char* next = i + 1 < count ? block + 64 : block;
    blockAndNextSchedule(working, wk[i % 2], s, next, wk[(i + 1) % 2], GROUPS);
    addInto(chained, working);
  }
  for (int i = 0; i < 5; ++i) state[i] = chained[i];
}

}  // namespace install

#endif
