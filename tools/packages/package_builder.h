// Builds a package as the installer carries it: the 14-byte header, a raw LZMA1 stream behind
// the x86 branch-call filter, and the SHA-1 trailer. The payload goes into the encoder piece by
// piece and the package comes out piece by piece, so neither is held whole. Needs liblzma's
// encoder (Linux only).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "package/byte_sink.h"
#include "package/payload_write.h"

namespace tools {

/// The settings of the package the game ships: filter flag 1, properties 5D (lc 3, lp 0,
/// pb 2), a 32 MiB dictionary.
struct PackageSettings {
  bool x86Filter = true;
  /// The payload is laid out with differences, which the header announces (and which readers
  /// without differences refuse). Set exactly when the payload's withDifferences is.
  bool withDifferences = false;
  std::uint32_t dictionarySize = 32u << 20;
  /// With the marker, standard raw LZMA tools (xz --format=raw, Python's lzma) can decode the
  /// stream too; the installer accepts it either way.
  bool endMarker = true;
  /// liblzma preset level (0-9) for the match finder and its depth; the dictionary and
  /// lc/lp/pb are set above whatever the preset says. A package without differences.
  std::uint32_t preset = 8;

  /// The preset of a package with differences: 9 with liblzma's extreme flag
  /// (LZMA_PRESET_EXTREME). Their add bytes, mostly zeros between a few changed ones, pack
  /// several percent smaller with the deeper match search, which puts such packages below
  /// bsdiff's on real updates; only the packing takes longer, the installer reads either.
  static constexpr std::uint32_t DIFFERENCES_PRESET = 9 | 0x80000000u;

  /// The preset this package is packed with.
  std::uint32_t packingPreset() const { return withDifferences ? DIFFERENCES_PRESET : preset; }
};

/// Raised when the payload cannot be packed (too large, or the encoder fails).
struct PackageBuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Told how many payload bytes the encoder has taken so far, out of how many, and how many
/// bytes of LZMA stream it has given out.
using PackProgress = std::function<void(std::uint64_t packed, std::uint64_t total, std::uint64_t out)>;

/// Hands a payload (or a part of one) to its sink, piece by piece.
using PayloadWriter = std::function<void(const install::ByteSink&)>;

/// Writes the package of the `payloadSize` bytes that `writePayload` hands over into `output`,
/// piece by piece: the header, the LZMA stream, then the SHA-1 of both. Returns the package's
/// size. Raises PackageBuildError when the payload has 2^32 bytes or more or another number
/// of bytes than `payloadSize`, the package would have 4 GiB or more, or the encoder fails;
/// and what `writePayload` or `output` raises.
std::uint64_t writePackage(std::uint64_t payloadSize, const PayloadWriter& writePayload, const install::ByteSink& output,
                           const PackageSettings& settings = {}, const PackProgress& progress = {});

/// The package holding `payload`, in memory. Raises PackageBuildError as writePackage does.
std::string buildPackage(const std::string& payload, const PackageSettings& settings = {},
                         const PackProgress& progress = {});

/// The package holding the serialized description, its header announcing differences exactly
/// when the description is laid out with them.
std::string buildPackage(const install::PayloadDescription& payload, const PackageSettings& settings = {});

/// The size of the LZMA stream that the bytes `write` hands over become with these settings,
/// the output counted and dropped: what a part of the payload costs in the package. Raises
/// PackageBuildError when the encoder fails, and what `write` raises.
std::uint64_t packedSize(const PayloadWriter& write, const PackageSettings& settings = {});
std::uint64_t packedSize(std::string_view bytes, const PackageSettings& settings = {});

}  // namespace tools
