// Little-endian fields inside a byte string, as ZIP archives and PE images store them. Callers
// check the bounds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace tools {

/// The `size` bytes at `offset` as a little-endian unsigned number.
inline std::uint64_t loadField(std::string_view bytes, std::size_t offset, int size) {
  return platform::loadLittleEndian(reinterpret_cast<const unsigned char*>(bytes.data()) + offset,
                                    size);
}

using platform::appendLittleEndian;
using platform::storeLittleEndian;

}  // namespace tools
