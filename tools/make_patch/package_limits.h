// How large a patch the 32-bit installer carries: its package is mapped with its image, in one
// piece of a 32-bit process's address space, while the payload streams past it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tools {

/// Package and payload together of the largest patch that installed under 32-bit Wine, as
/// bench/largest_package_wine32.py measures it: a 2,075.8 MB package of a 1,952 MiB payload of
/// random bytes, 4,122.6 MB together, rounded down to the megabyte (a 2,092.8 MB package
/// did not start). Random bytes make the package as large as the payload; a compressible
/// payload stays within the same sum with a smaller package.
inline constexpr std::uint64_t INSTALLED_UNDER_WINE = 4'122'000'000;

/// Windows maps an executable's image only in the lower 2 GB of the address space, beside its
/// own libraries, where images larger than about 1.8 GB were found not to load on 64-bit
/// Windows 7 (Wine keeps its libraries higher): a package of random bytes is kept to 1.8 GB,
/// which with its payload is this much.
inline constexpr std::uint64_t LOADED_BY_WINDOWS = 3'575'000'000;

/// The most bytes that a package and the payload it decodes to may take together.
inline constexpr std::uint64_t MAX_PACKAGE_AND_PAYLOAD =
    std::min(INSTALLED_UNDER_WINE, LOADED_BY_WINDOWS);

/// Raises PatchInputError, naming both sizes and the limit, when a package of `packageSize`
/// bytes that decodes to `payloadSize` bytes is more than the installer carries.
void checkPackageFits(std::uint64_t packageSize, std::uint64_t payloadSize);

}  // namespace tools
