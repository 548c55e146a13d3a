// Decoding of the verified package into the payload buffer: a 14-byte header, then a raw
// LZMA stream, with the x86 branch-call filter undone when the header asks for it.
#pragma once

#include <cstdint>

#include "package/payload_reader.h"

namespace install {

inline constexpr std::uint32_t PACKAGE_HEADER_SIZE = 14;

/// Decodes the package (without its digest trailer) into one buffer of the size its header
/// declares, which `reader` allocates and owns, and returns that size (`declaredSize`).
/// Raises InstallAbort (reportUnknown) when the header is shorter than 14 bytes or declares
/// 2^32 bytes or more (before anything is allocated), or when the buffer cannot be had;
/// InstallError with LZMA_DECOMPRESS_ERROR when the filter flag is 2 or more, the properties
/// byte 225 or more, the decoder lacks memory, the stream is corrupt, or it yields anything
/// but exactly `declaredSize` bytes.
std::uint32_t decodePackage(const unsigned char* bytes, std::uint32_t length, PayloadReader& reader);

}  // namespace install
