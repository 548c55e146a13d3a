// SHA-1: the portable block function, the padding around whichever block function runs, and
// the choice among the paths.
#include "package/sha1/sha1.h"

#include <cstring>

#include "package/sha1/sha1_x86.h"

namespace install {

namespace {

// Computes SHA-1 digests by feeding 64-byte blocks to a block function chosen for the processor. A
// state is initialised with that function, takes bytes through sha1Update, which keeps an
// incomplete block in `pending`, and is closed by sha1Finalise, which sends the padding through
// sha1Update as well. The one-call digests run the same three steps on a local state. Only
// blocksPortable is written out here; the other paths come from sha1X86BlockFunction.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so it works at any alignment and on either byte order.
inline std::uint32_t loadBigEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// The order matters: supportedSha1Paths keeps it and bestBlockFunction takes the last entry as the
// fastest.
constexpr Sha1Path ALL_PATHS[] = {Sha1Path::portable, Sha1Path::ssse3, Sha1Path::avx2,
                                  Sha1Path::shaExtensions};

// back() has an entry to return because the portable path is always in the list.
Sha1BlockFunction bestBlockFunction() {
  // Asked once: the answer does not change while the process runs.
  static const Sha1BlockFunction best = sha1BlockFunction(supportedSha1Paths().back());
  return best;
}

void initialise(Sha1State& state, Sha1BlockFunction compress) {
  state.words[0] = 0x67452301;
  state.words[1] = 0xEFCDAB89;
  state.words[2] = 0x98BADCFE;
  state.words[3] = 0x10325476;
  state.words[4] = 0xC3D2E1F0;
  state.length = 0;
  // `pending` needs no clearing, since pendingSize tells how many of its bytes count.
  state.pendingSize = 0;
  state.compress = compress;
}

Sha1Digest digestWith(Sha1BlockFunction compress, const unsigned char* bytes,
                      std::uint32_t length) {
  Sha1State state;
  initialise(state, compress);
  sha1Update(state, bytes, length);
  return sha1Finalise(state);
}

void blocksPortable(std::uint32_t state[5], const unsigned char* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    // The schedule lives in a 16-word ring: each word is needed only 16 rounds later.
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(blocks + 4 * t);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    auto schedule = [&w](int t) {
      // Adding 13, 8 and 2 modulo 16 reaches the words 3, 8 and 14 rounds back, and t & 15 still
      // holds the one 16 back until it is overwritten. For t = 16 these are slots 13, 8, 2 and 0.
      std::uint32_t next = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
      w[t & 15] = next;
      return next;
    };
    auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
      // Computed first, because it needs a and e before the shift below replaces them.
      std::uint32_t temp = rotl(a, 5) + f + e + k + word;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = temp;
    };
    // The first 16 rounds use the loaded words as they are. The expression takes the bit of c
    // where b has a 1 and the bit of d where it has a 0.
    for (int t = 0; t < 16; ++t) round(d ^ (b & (c ^ d)), 0x5A827999, w[t]);
    // Each call of schedule overwrites a slot of the ring, so it has to run exactly once per
    // round, in rising order.
    for (int t = 16; t < 20; ++t) round(d ^ (b & (c ^ d)), 0x5A827999, schedule(t));
    for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
    // Majority: a result bit is 1 when at least two of b, c and d have it set.
    for (int t = 40; t < 60; ++t) round((b & c) | (d & (b | c)), 0x8F1BBCDC, schedule(t));
    for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6, schedule(t));
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

}  // namespace

Sha1BlockFunction sha1BlockFunction(Sha1Path path) {
  return path == Sha1Path::portable ? blocksPortable : sha1X86BlockFunction(path);
}

std::vector<Sha1Path> supportedSha1Paths() {
  std::vector<Sha1Path> paths;
  for (Sha1Path path : ALL_PATHS) {
    if (sha1BlockFunction(path)) paths.push_back(path);
  }
  return paths;
}

const char* sha1PathName(Sha1Path path) {
  switch (path) {
    case Sha1Path::portable: return "portable";
    case Sha1Path::ssse3: return "SSSE3";
    case Sha1Path::avx2: return "AVX2";
    case Sha1Path::shaExtensions: return "SHA extensions";
  }
  return "unknown";
}

void sha1Initialise(Sha1State& state) { initialise(state, bestBlockFunction()); }

bool sha1InitialiseUsing(Sha1State& state, Sha1Path path) {
  const Sha1BlockFunction compress = sha1BlockFunction(path);
  // Checked before initialise, so a refused path leaves the state untouched.
  if (!compress) return false;
  initialise(state, compress);
  return true;
}

void sha1Update(Sha1State& state, const unsigned char* bytes, std::size_t length) {
  // Nothing to take; also keeps a null `bytes` away from memcpy, where even a count of 0 is
  // undefined.
  if (length == 0) return;
  state.length += length;
  if (state.pendingSize > 0) {
    // Completes the block left by earlier calls. With 60 bytes pending and 10 new ones, 4 fill the
    // block and the other 6 become pending below.
    std::size_t take = 64 - state.pendingSize;
    if (take > length) take = length;
    std::memcpy(state.pending + state.pendingSize, bytes, take);
    state.pendingSize += take;
    bytes += take;
    length -= take;
    // The block is still incomplete, and all the input has been taken.
    if (state.pendingSize < 64) return;
    state.compress(state.words, state.pending, 1);
    state.pendingSize = 0;
  }
  // Whole blocks straight from the caller's bytes: the package is hashed in place.
  std::size_t whole = length / 64;
  if (whole > 0) state.compress(state.words, bytes, whole);
  bytes += whole * 64;
  length -= whole * 64;
  // Fewer than 64 bytes remain and `pending` is empty here, so they fit at its start.
  std::memcpy(state.pending, bytes, length);
  state.pendingSize = length;
}

Sha1Digest sha1Finalise(Sha1State& state) {
  // Taken before the padding passes through sha1Update, which adds to state.length.
  const std::uint64_t bitLength = state.length * 8;
  unsigned char padding[72] = {0x80};
  // 0x80, zeros up to 56 mod 64, then the length in bits, most significant byte first.
  std::size_t padSize = (state.pendingSize < 56 ? 56 : 120) - state.pendingSize;
  for (int i = 0; i < 8; ++i) {
    padding[padSize + i] = static_cast<unsigned char>(bitLength >> (56 - 8 * i));
  }
  std::uint64_t lengthBefore = state.length;
  // Ends exactly on a block boundary, so every byte is compressed and the words hold the digest.
  sha1Update(state, padding, padSize + 8);
  state.length = lengthBefore;

  Sha1Digest digest;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<unsigned char>(state.words[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

Sha1Digest sha1Digest(const unsigned char* bytes, std::uint32_t length) {
  return digestWith(bestBlockFunction(), bytes, length);
}

std::optional<Sha1Digest> sha1DigestUsing(Sha1Path path, const unsigned char* bytes,
                                          std::uint32_t length) {
  const Sha1BlockFunction compress = sha1BlockFunction(path);
  if (!compress) return std::nullopt;
  return digestWith(compress, bytes, length);
}

}  // namespace install
