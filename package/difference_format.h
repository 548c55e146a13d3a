// The bytes of one difference: how a result is made from its source (the player's old copy)
// and the difference's own bytes. Written by make_patch, read by the installer's applier, so
// the layout stands here once.
//
// A difference is a run of segments, to the end of its bytes:
//
//   control count          u32, 1 to DIFFERENCE_SEGMENT_OUTPUT
//   controls               count x (add length u32, extra length u32, seek u32)
//   add bytes              the sum of the add lengths
//   extra bytes            the sum of the extra lengths
//
// The applier keeps a position in the source, starting at 0. Each control, in order, first
// adds: `add length` result bytes, each the source byte at the position plus the next add
// byte (modulo 256), the position moving along; then copies `extra length` extra bytes to the
// result as they stand; then moves the position by `seek`, a signed 32-bit number in two's
// complement. An add must lie inside the source. Where code or data only moved, the add bytes
// are mostly zeros, and the extra bytes are what is new: the two streams stay apart so that
// the package's LZMA stage packs each at its best.
//
// A segment adds and copies at most DIFFERENCE_SEGMENT_OUTPUT bytes in all, so that the
// applier builds one segment's result in a buffer of that size; the controls of a longer
// match are split across segments. The result is complete when the difference's bytes end,
// and it must then have exactly the size and SHA-1 that its record names.
#pragma once

#include <cstdint>

namespace install {

/// The most result bytes one segment makes.
inline constexpr std::uint32_t DIFFERENCE_SEGMENT_OUTPUT = 1u << 20;

/// The size of one control: add length, extra length, seek.
inline constexpr std::uint32_t DIFFERENCE_CONTROL_SIZE = 12;

/// Sources and results of a difference stay below 2 GiB, so that every seek fits 32 bits.
inline constexpr std::uint32_t DIFFERENCE_SIZE_LIMIT = 0x7FFFFFFFu;

/// An archive member's old content is inflated into memory to be a source, and its result is
/// built there: a member larger than this (old or new) travels whole.
inline constexpr std::uint32_t MEMBER_DIFFERENCE_LIMIT = 16u << 20;

}  // namespace install
