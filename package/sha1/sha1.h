// SHA-1 as FIPS 180-1 defines it, for the package's digest trailer. One call over a range, or
// the three steps (initialise, update, finalise) when the bytes arrive in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace install {

inline constexpr std::size_t DIGEST_SIZE = 20;

using Sha1Digest = std::array<unsigned char, DIGEST_SIZE>;

/// Compresses `count` whole 64-byte blocks into the five state words.
using Sha1BlockFunction = void (*)(std::uint32_t state[5], const unsigned char* blocks,
                                   std::size_t count);

/// The block functions there are, slowest first. Every one gives the same digest; the product
/// always runs the fastest that the processor supports, tests and the benchmark may pick one.
enum class Sha1Path {
  portable,       ///< plain C++, every processor
  ssse3,          ///< x86 SSSE3: the message schedule four words at a time
  avx2,           ///< x86 AVX2 with BMI1/BMI2: the schedule of two blocks at once
  shaExtensions,  ///< x86 SHA extensions
};

struct Sha1State {
  std::uint32_t words[5];
  std::uint64_t length;          ///< bytes taken so far
  unsigned char pending[64];     ///< the start of a block not yet complete
  std::size_t pendingSize;
  Sha1BlockFunction compress;    ///< the block function of the chosen path
};

/// A fresh state on the fastest path this processor supports.
void sha1Initialise(Sha1State& state);

/// A fresh state on the given path. Returns false, leaving the state as it was, when this
/// processor cannot run that path.
bool sha1InitialiseUsing(Sha1State& state, Sha1Path path);

/// Takes `length` more bytes; `bytes` may be null when `length` is 0.
void sha1Update(Sha1State& state, const unsigned char* bytes, std::size_t length);

/// The digest of every byte taken, first state word first, each word most significant byte
/// first. The state is spent afterwards.
Sha1Digest sha1Finalise(Sha1State& state);

/// The digest of `length` bytes at `bytes` (null allowed when `length` is 0): initialise on
/// the fastest path, one update, finalise.
Sha1Digest sha1Digest(const unsigned char* bytes, std::uint32_t length);

/// The same on the given path; nothing when this processor cannot run it.
std::optional<Sha1Digest> sha1DigestUsing(Sha1Path path, const unsigned char* bytes,
                                          std::uint32_t length);

/// The paths this processor can run, slowest first: `portable` always, the fastest last.
std::vector<Sha1Path> supportedSha1Paths();

/// The block function of a path, or null when this processor cannot run it.
Sha1BlockFunction sha1BlockFunction(Sha1Path path);

/// The path's name for reports: "portable", "SSSE3", "AVX2" or "SHA extensions".
const char* sha1PathName(Sha1Path path);

}  // namespace install
