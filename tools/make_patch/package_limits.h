// How large a patch the 32-bit installer carries: its package is mapped with its image and
// decoded into one buffer beside it, all within the address space of a 32-bit process.
#pragma once

#include <cstdint>

namespace tools {

/// The most bytes that a package and the payload it decodes to may take together. The
/// installer is large-address-aware (4 GB of address space on 64-bit Windows, 2 GB on 32-bit
/// Windows); this is the size measured to install under 32-bit Wine (a 671 MB package of a
/// 600 MiB payload: 1,300.1 MB together, rounded up to the megabyte), which
/// bench/largest_package_wine32.py measures anew.
inline constexpr std::uint64_t MAX_PACKAGE_AND_PAYLOAD = 1'301'000'000;

/// Raises PatchInputError, naming both sizes and the limit, when a package of `packageSize`
/// bytes that decodes to `payloadSize` bytes is more than the installer carries.
void checkPackageFits(std::uint64_t packageSize, std::uint64_t payloadSize);

}  // namespace tools
