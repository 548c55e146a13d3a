// Decoding of the verified package into the payload buffer: a 14-byte header, then a raw
// LZMA stream, with the x86 branch-call filter undone when the header asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "package/payload_reader.h"

namespace install {

inline constexpr std::uint32_t PACKAGE_HEADER_SIZE = 14;

/// What a caller may watch and stop while the package decodes. Every pointer may be null.
struct DecodeObserver {
  /// Tested before each output step and after the last: when set, the decoding stops with
  /// InstallAbort (not reported), the signal of a cancel at the worker's check points.
  const std::atomic<bool>* cancelRequested = nullptr;
  /// Receives `declaredSize` once the header has been accepted, before anything is decoded.
  std::atomic<std::uint32_t>* declaredSize = nullptr;
  /// Receives the number of bytes decoded so far after each output step.
  std::atomic<std::uint32_t>* decoded = nullptr;
};

/// Decodes the package (without its digest trailer) into one buffer of the size its header
/// declares, which `reader` allocates and owns, and returns that size (`declaredSize`).
/// Raises InstallAbort (reportUnknown) when the header is shorter than 14 bytes or declares
/// 2^32 bytes or more (before anything is allocated), or when the buffer cannot be had;
/// InstallError with LZMA_DECOMPRESS_ERROR when the filter flag is 2 or more, the properties
/// byte 225 or more, the decoder lacks memory, the stream is corrupt, or it yields anything
/// but exactly `declaredSize` bytes; InstallAbort (not reported) when the observer's cancel
/// flag is found set.
std::uint32_t decodePackage(const unsigned char* bytes, std::uint32_t length, PayloadReader& reader,
                            const DecodeObserver& observer = {});

/// The start of a payload, decoded without the rest.
struct PayloadStart {
  std::uint32_t declaredSize;  ///< the whole payload's size, from the header
  std::string bytes;           ///< its first bytes
};

/// The first `count` bytes of the payload (all of it when it is shorter), decoded without the
/// rest, for a quick look at its version field. Raises what decodePackage raises for the
/// header and for a stream that is corrupt or ends early.
PayloadStart decodePayloadStart(const unsigned char* bytes, std::uint32_t length,
                                std::uint32_t count);

}  // namespace install
