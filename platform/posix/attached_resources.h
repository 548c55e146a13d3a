// Resources of the Linux edition: a table attached after the executable's image, so that a
// package and the message text can be put into a built installer without a compiler
// (tools/attach_resources does it). Layout, all numbers little-endian:
//
//   [the ELF image as linked] [resource bytes ...] [directory] [trailer, 32 bytes]
//   directory entry: u32 id, u32 size, u64 offset from the file's start, u16 type length, type
//   trailer: u64 table start (= image size), u64 directory offset, u32 entry count,
//            u32 directory size, 8 bytes RESOURCE_TABLE_MAGIC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

inline constexpr char RESOURCE_TABLE_MAGIC[8] = {'Z', 'P', 'R', 'S', 'R', 'C', '0', '1'};
inline constexpr std::size_t RESOURCE_TABLE_TRAILER_SIZE = 32;

struct AttachedEntry {
  std::string type;
  unsigned id;
  std::uint64_t offset;  ///< from the start of the file
  std::uint32_t size;
};

struct ResourceTable {
  std::uint64_t tableStart;  ///< where the image ends and the table begins
  std::vector<AttachedEntry> entries;
};

/// The table at the end of a file of `fileSize` bytes, given the file's bytes from offset
/// `base` to its end. Nothing when the file carries no table, or the table is damaged (an
/// entry or the directory outside the table, or a table start before `base`).
std::optional<ResourceTable> parseResourceTable(const unsigned char* bytesFromBase,
                                                std::uint64_t base, std::uint64_t fileSize);

/// Finds resource `id` of the named type in the table attached to the running executable
/// (read through /proc/self/exe and mapped read-only for the life of the process). Not found
/// when the executable carries no table or no such entry.
ResourceView findAttachedResource(const char* type, unsigned id);

}  // namespace platform::posix
