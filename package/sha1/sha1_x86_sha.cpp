// SHA-1 block function on the x86 SHA extensions, chosen at run time by a processor check.
// Compiled for every x86 build (the instructions are enabled per function), so the same
// executable still runs on processors without them.
#include "package/sha1/sha1_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

namespace install {

namespace {

#define SHA1_TARGET __attribute__((target("sha,sse4.1,ssse3")))

struct Lanes {
  __m128i abcd;
  __m128i e[2];    // the E input of the next four rounds, alternating
  __m128i msg[4];  // a window of sixteen schedule words, four per register
};

// Four rounds: group G takes schedule words 4G..4G+3 and, as soon as group G's words exist,
// advances the schedule of groups G+1, G+2 and G+3 (sha1msg2, xor, sha1msg1).
template <int G>
SHA1_TARGET inline void fourRounds(Lanes& s) {
  __m128i& current = s.msg[G % 4];
  if (G == 0) {
    s.e[0] = _mm_add_epi32(s.e[0], current);
  } else {
    s.e[G % 2] = _mm_sha1nexte_epu32(s.e[G % 2], current);
  }
  s.e[(G + 1) % 2] = s.abcd;
  if (G >= 3 && G + 1 < 20) s.msg[(G + 1) % 4] = _mm_sha1msg2_epu32(s.msg[(G + 1) % 4], current);
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e[G % 2], G / 5);
  if (G >= 1 && G + 3 < 20) s.msg[(G + 3) % 4] = _mm_sha1msg1_epu32(s.msg[(G + 3) % 4], current);
  if (G >= 2 && G + 2 < 20) s.msg[(G + 2) % 4] = _mm_xor_si128(s.msg[(G + 2) % 4], current);
}

template <int... G>
SHA1_TARGET inline void eightyRounds(Lanes& s, std::integer_sequence<int, G...>) {
  (fourRounds<G>(s), ...);
}

}  // namespace

SHA1_TARGET SHA1_REALIGN_STACK void sha1BlocksShaExtensions(std::uint32_t state[5],
                                                            const unsigned char* blocks,
                                                            std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    sha1PrefetchAhead(blocks, count);
    Lanes s;
    s.abcd = abcd;
    s.e[0] = e;
    for (int i = 0; i < 4; ++i) {
      s.msg[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
    }
    eightyRounds(s, std::make_integer_sequence<int, 20>{});
    // The last group ran on e[1] and left the A it started from in e[0].
    e = _mm_sha1nexte_epu32(s.e[0], e);
    abcd = _mm_add_epi32(s.abcd, abcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace install

#endif
