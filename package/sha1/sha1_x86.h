// The x86 SHA-1 block functions and the processor check that guards them. Used only by the
// SHA-1 component itself (sha1.cpp chooses among the paths).
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/sha1/sha1.h"

#if defined(__i386__)
#define SHA1_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define SHA1_REALIGN_STACK
#endif

namespace install {

/// The block function of an x86 path, or null when this processor lacks an instruction set it
/// needs, when the path is `portable`, or on other processors.
Sha1BlockFunction sha1X86BlockFunction(Sha1Path path);

/// How far ahead of the block in hand the block functions ask for their input. The package is
/// far larger than the caches, and the hardware prefetcher stops at page boundaries; without
/// this a pass over memory ran 15-25% slower than one over cached bytes (bench/).
inline constexpr std::size_t SHA1_PREFETCH_DISTANCE = 1024;

/// Asks for the input SHA1_PREFETCH_DISTANCE bytes past `block` to be brought into the cache,
/// when the input, `left` whole blocks from `block` on, reaches that far.
inline __attribute__((always_inline)) void sha1PrefetchAhead(const unsigned char* block,
                                                             std::size_t left) {
  if (left > SHA1_PREFETCH_DISTANCE / 64) __builtin_prefetch(block + SHA1_PREFETCH_DISTANCE);
}

// The block functions themselves; each runs only where sha1X86BlockFunction offered it.
// Their vector temporaries may be spilled to the stack, and 32-bit Windows promises only
// 4-byte stack alignment where it calls a thread or a callback: on i386 each one realigns its
// own frame, so it is safe wherever it is called from.
void sha1BlocksShaExtensions(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);
void sha1BlocksSsse3(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);
void sha1BlocksAvx2(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);

}  // namespace install
