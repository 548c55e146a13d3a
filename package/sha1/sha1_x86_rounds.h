// The eighty scalar rounds of SHA-1 fed with precomputed W[t] + K words, shared by the paths
// that compute the message schedule in vector registers (SSSE3, AVX2). Every function here is
// inlined into the path's own, so the rounds take that path's instruction set (BMI on AVX2).
#pragma once

#include <cstdint>

namespace install {
namespace {  // each path gets its own copy, compiled for its own instruction set

#define SHA1_INLINE inline __attribute__((always_inline))

SHA1_INLINE std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

/// The working variables a to e of one block. They rotate by name instead of by moves: round
/// t finds a at index (5 - t mod 5) mod 5, b at the next index, and so on.
struct Working {
  std::uint32_t v[5];
};

/// Round T of a block, taking W[T] + K from `wk`, which holds four words of this block, then
/// STRIDE - 4 words of others, and so on (the vector stores' layout).
template <int T, int STRIDE>
SHA1_INLINE void round(Working& working, const std::uint32_t* wk) {
  std::uint32_t& a = working.v[(100 - T) % 5];
  std::uint32_t& b = working.v[(101 - T) % 5];
  std::uint32_t& c = working.v[(102 - T) % 5];
  std::uint32_t& d = working.v[(103 - T) % 5];
  std::uint32_t& e = working.v[(104 - T) % 5];
  // The new a is e plus four terms. Only rotateLeft(a, 5) waits for the round before, so it
  // comes last; the two terms of majority have no bit in common and are added apart.
  e += wk[(T / 4) * STRIDE + T % 4];
  if constexpr (T < 20) {
    e += d ^ (b & (c ^ d));
  } else if constexpr (T >= 40 && T < 60) {
    e += b & c;
    e += d & (b ^ c);
  } else {
    e += b ^ c ^ d;
  }
  e += rotateLeft(a, 5);
  b = rotateLeft(b, 30);
}

/// The chaining step after a block: the working variables are added into the state and start
/// the next block from there.
SHA1_INLINE void addInto(std::uint32_t (&state)[5], Working& working) {
  for (int i = 0; i < 5; ++i) working.v[i] = state[i] += working.v[i];
}

}  // namespace
}  // namespace install
