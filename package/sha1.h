// SHA-1 as FIPS 180-1 defines it, for the package's digest trailer. One call over a range, or
// the three steps (initialise, update, finalise) when the bytes arrive in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace install {

inline constexpr std::size_t DIGEST_SIZE = 20;

using Sha1Digest = std::array<unsigned char, DIGEST_SIZE>;

/// Compresses `count` whole 64-byte blocks into the five state words.
using Sha1BlockFunction = void (*)(std::uint32_t state[5], const unsigned char* blocks,
                                   std::size_t count);

struct Sha1State {
  std::uint32_t words[5];
  std::uint64_t length;          ///< bytes taken so far
  unsigned char pending[64];     ///< the start of a block not yet complete
  std::size_t pendingSize;
  Sha1BlockFunction compress;    ///< the fastest this processor offers; tests may pick one
};

/// A fresh state, using the processor's SHA instructions where it has them.
void sha1Initialise(Sha1State& state);

/// Takes `length` more bytes; `bytes` may be null when `length` is 0.
void sha1Update(Sha1State& state, const unsigned char* bytes, std::size_t length);

/// The digest of every byte taken, first state word first, each word most significant byte
/// first. The state is spent afterwards.
Sha1Digest sha1Finalise(Sha1State& state);

/// The digest of `length` bytes at `bytes` (null allowed when `length` is 0): initialise, one
/// update, finalise.
Sha1Digest sha1Digest(const unsigned char* bytes, std::uint32_t length);

/// The portable block function, correct on every processor.
void sha1BlocksPortable(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);

/// The block function on the x86 SHA extensions, or null when this processor lacks them (or
/// is no x86).
Sha1BlockFunction sha1BlocksShaExtensions();

}  // namespace install
