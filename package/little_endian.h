// Numbers in the package and the payload: little-endian, at any alignment.
#pragma once

#include <cstdint>

namespace install {

/// The 4 bytes at p as a little-endian unsigned number.
inline std::uint32_t loadU32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace install
