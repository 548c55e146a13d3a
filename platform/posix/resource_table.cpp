// Reading the resource table attached to the Linux edition, from bytes already in memory: plain
// C++ without system calls, so the author's tools read it on any system.
#include "platform/posix/attached_resources.h"

#include "platform/little_endian.h"

#include <cstring>

namespace platform::posix {

// Works backwards from the end of the file: the fixed-size trailer locates the directory, and the
// directory's entries locate the resource data. Stored offsets count from the start of the file,
// while bytesFromBase points at offset base, so base is subtracted before any access. The buffer
// must reach from base to fileSize. One inconsistent field rejects the whole table.
std::optional<ResourceTable> parseResourceTable(const unsigned char* bytesFromBase,
                                                std::uint64_t base, std::uint64_t fileSize) {
  if (fileSize < base + RESOURCE_TABLE_TRAILER_SIZE) return std::nullopt;
  const unsigned char* trailer = bytesFromBase + (fileSize - base - RESOURCE_TABLE_TRAILER_SIZE);
  if (std::memcmp(trailer + 24, RESOURCE_TABLE_MAGIC, sizeof RESOURCE_TABLE_MAGIC) != 0) {
    return std::nullopt;
  }
  ResourceTable table;
  table.tableStart = loadLittleEndian(trailer, 8);
  const std::uint64_t directoryOffset = loadLittleEndian(trailer + 8, 8);
  const std::uint64_t count = loadLittleEndian(trailer + 16, 4);
  const std::uint64_t directorySize = loadLittleEndian(trailer + 20, 4);
  const std::uint64_t trailerOffset = fileSize - RESOURCE_TABLE_TRAILER_SIZE;
  // The directory must end exactly where the trailer begins. Testing directoryOffset against
  // trailerOffset first keeps the unsigned subtraction from wrapping.
  if (table.tableStart < base || directoryOffset < table.tableStart ||
      directoryOffset > trailerOffset || directorySize != trailerOffset - directoryOffset) {
    return std::nullopt;
  }
  const unsigned char* entry = bytesFromBase + (directoryOffset - base);
  const unsigned char* const end = entry + directorySize;
  // A huge count cannot run past the directory, since each entry uses at least 18 bytes (4 + 4 + 8
  // + 2) and the remainder is checked first.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (end - entry < 18) return std::nullopt;
    AttachedEntry attached;
    attached.id = static_cast<unsigned>(loadLittleEndian(entry, 4));
    attached.size = static_cast<std::uint32_t>(loadLittleEndian(entry + 4, 4));
    attached.offset = loadLittleEndian(entry + 8, 8);
    const auto typeLength = static_cast<std::size_t>(loadLittleEndian(entry + 16, 2));
    entry += 18;
    if (static_cast<std::size_t>(end - entry) < typeLength) return std::nullopt;
    attached.type.assign(reinterpret_cast<const char*>(entry), typeLength);
    entry += typeLength;
    // Data must lie between the table start and the directory. With the directory at 500, an entry
    // at 480 may hold 20 bytes but not 21.
    if (attached.offset < table.tableStart || attached.offset > directoryOffset ||
        attached.size > directoryOffset - attached.offset) {
      return std::nullopt;
    }
    table.entries.push_back(std::move(attached));
  }
  // Bytes left over mean that count and directory size disagree.
  if (entry != end) return std::nullopt;
  return table;
}

}  // namespace platform::posix
