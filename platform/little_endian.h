// Little-endian numbers at any alignment, as the package, the payload, ZIP archives, PE images
// and the Linux edition's resource table store them: the one place they are read and written.
// Callers check the bounds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// The `size` bytes (1 to 8) at p as a little-endian unsigned number.
inline std::uint64_t loadLittleEndian(const unsigned char* p, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

inline std::uint16_t loadU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(loadLittleEndian(p, 2));
}

inline std::uint32_t loadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(loadLittleEndian(p, 4));
}

inline std::uint64_t loadU64(const unsigned char* p) { return loadLittleEndian(p, 8); }

/// Writes `value` as `size` little-endian bytes at `offset` of `bytes`.
inline void storeLittleEndian(std::string& bytes, std::size_t offset, std::uint64_t value,
                              int size) {
  for (int i = 0; i < size; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

/// Appends `value` as `size` little-endian bytes to `bytes`.
inline void appendLittleEndian(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace platform
