// SHA-1 block function for x86 processors with AVX2 and BMI but no SHA extensions: the message
// schedule of the next two blocks is computed in the two halves of the 256-bit registers,
// between the scalar rounds of the current two, which read W[t] + K from a small buffer.
#include "package/sha1/sha1_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <utility>

#include "package/sha1/sha1_x86_rounds.h"

namespace install {

namespace {

// BMI2 gives the rounds rorx, a rotation into another register; the processor check asks for
// BMI1 and BMI2 besides AVX2.
#define AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))

constexpr std::uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

/// The last eight groups of four schedule words of two blocks, the first block in the low
/// half of each register; group g sits at g mod 8. Where GCC spills these to the stack, on
/// MinGW the assembler turns its aligned moves into unaligned ones (package/CMakeLists.txt).
struct Schedule {
  __m256i w[8];
};

AVX2_TARGET SHA1_INLINE __m256i rotateLanes(__m256i x, int n) {
  return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
}

/// Computes schedule words 4G to 4G+3 of the blocks at `first` and `second` from the groups
/// before, and stores them plus K into wk[8G..8G+7]: the first block's four, then the second's.
/// The byte shifts and alignr work within each half, so the formulas are those of SSSE3.
template <int G>
AVX2_TARGET SHA1_INLINE void scheduleGroup(Schedule& s, const unsigned char* first,
                                           const unsigned char* second, std::uint32_t* wk) {
  __m256i& w = s.w[G % 8];
  if constexpr (G < 4) {
    const __m256i byteSwap =
        _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3,  //
                        12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * G));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * G));
    w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                            byteSwap);
  } else if constexpr (G < 8) {
    // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). The last word's W[t-3] is the first
    // word of this very group: take it as zero, then add its share, rol1 of rol1 of the first
    // word's sum, afterwards (rotation distributes over xor).
    const __m256i &minus4 = s.w[(G - 1) % 8], &minus8 = s.w[(G - 2) % 8],
                  &minus12 = s.w[(G - 3) % 8], &minus16 = s.w[(G - 4) % 8];
    const __m256i sum = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_srli_si256(minus4, 4), minus8),
        _mm256_xor_si256(_mm256_alignr_epi8(minus12, minus16, 8), minus16));
    w = _mm256_xor_si256(rotateLanes(sum, 1), rotateLanes(_mm256_slli_si256(sum, 12), 2));
  } else {
    // From t = 32 on, W[t] = rol2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]): no word of the group
    // depends on another.
    const __m256i &minus4 = s.w[(G - 1) % 8], &minus8 = s.w[(G - 2) % 8],
                  &minus16 = s.w[(G - 4) % 8], &minus28 = s.w[(G - 7) % 8],
                  &minus32 = s.w[(G - 8) % 8];
    const __m256i sum =
        _mm256_xor_si256(_mm256_xor_si256(_mm256_alignr_epi8(minus4, minus8, 8), minus16),
                         _mm256_xor_si256(minus28, minus32));
    w = rotateLanes(sum, 2);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + 8 * G),
                      _mm256_add_epi32(w, _mm256_set1_epi32(static_cast<int>(K[G / 5]))));
}

template <int... G>
AVX2_TARGET SHA1_INLINE void schedulePair(Schedule& s, const unsigned char* first,
                                          const unsigned char* second, std::uint32_t* wk,
                                          std::integer_sequence<int, G...>) {
  (scheduleGroup<G>(s, first, second, wk), ...);
}

/// Round T of the pair: rounds 0 to 79 are the first block's, 80 to 159 the second's.
template <int T>
AVX2_TARGET SHA1_INLINE void pairRound(std::uint32_t (&chained)[5], Working& working,
                                       const std::uint32_t* wk) {
  if constexpr (T < 80) {
    round<T, 8>(working, wk);
  } else {
    if constexpr (T == 80) addInto(chained, working);
    round<T - 80, 8>(working, wk + 4);
  }
}

/// Rounds 8G to 8G+7 of the current pair, and group G of the next pair's schedule.
template <int G>
AVX2_TARGET SHA1_INLINE void eightRoundsAndGroup(std::uint32_t (&chained)[5], Working& working,
                                                 const std::uint32_t* wk, Schedule& s,
                                                 const unsigned char* first,
                                                 const unsigned char* second,
                                                 std::uint32_t* nextWk) {
  pairRound<8 * G>(chained, working, wk);
  pairRound<8 * G + 1>(chained, working, wk);
  pairRound<8 * G + 2>(chained, working, wk);
  scheduleGroup<G>(s, first, second, nextWk);
  pairRound<8 * G + 3>(chained, working, wk);
  pairRound<8 * G + 4>(chained, working, wk);
  pairRound<8 * G + 5>(chained, working, wk);
  pairRound<8 * G + 6>(chained, working, wk);
  pairRound<8 * G + 7>(chained, working, wk);
}

template <int... G>
AVX2_TARGET SHA1_INLINE void pairAndNextSchedule(std::uint32_t (&chained)[5], Working& working,
                                                 const std::uint32_t* wk, Schedule& s,
                                                 const unsigned char* first,
                                                 const unsigned char* second,
                                                 std::uint32_t* nextWk,
                                                 std::integer_sequence<int, G...>) {
  (eightRoundsAndGroup<G>(chained, working, wk, s, first, second, nextWk), ...);
  addInto(chained, working);
}

/// The first block of the pair alone, for an odd block at the end.
template <int... T>
AVX2_TARGET SHA1_INLINE void firstOfPair(std::uint32_t (&chained)[5], Working& working,
                                         const std::uint32_t* wk,
                                         std::integer_sequence<int, T...>) {
  (round<T, 8>(working, wk), ...);
  addInto(chained, working);
}

}  // namespace

AVX2_TARGET SHA1_REALIGN_STACK void sha1BlocksAvx2(std::uint32_t state[5],
                                                   const unsigned char* blocks,
                                                   std::size_t count) {
  if (count == 0) return;
  constexpr auto GROUPS = std::make_integer_sequence<int, 20>{};
  // W[t] + K of the current pair and of the next: plain words, stored unaligned, because GCC
  // cannot align the stack to 32 bytes on 64-bit Windows.
  std::uint32_t wk[2][160];
  Schedule s;
  // A block without a partner is scheduled twice, side by side; the second copy is not used.
  schedulePair(s, blocks, count >= 2 ? blocks + 64 : blocks, wk[0], GROUPS);
  std::uint32_t chained[5] = {state[0], state[1], state[2], state[3], state[4]};
  Working working = {{chained[0], chained[1], chained[2], chained[3], chained[4]}};
  std::size_t done = 0;
  int current = 0;
  for (; count - done >= 2; done += 2, current ^= 1) {
    // After the last pair the schedule runs once more over blocks already read, unused.
    const unsigned char* pair = blocks + 64 * done;
    sha1PrefetchAhead(pair, count - done);
    sha1PrefetchAhead(pair + 64, count - done - 1);
    const std::size_t after = count - done - 2;
    const unsigned char* first = after >= 1 ? pair + 128 : pair;
    const unsigned char* second = after >= 2 ? pair + 192 : first;
    pairAndNextSchedule(chained, working, wk[current], s, first, second, wk[current ^ 1], GROUPS);
  }
  if (done < count) {
    firstOfPair(chained, working, wk[current], std::make_integer_sequence<int, 80>{});
  }
  for (int i = 0; i < 5; ++i) state[i] = chained[i];
}

}  // namespace install

#endif
