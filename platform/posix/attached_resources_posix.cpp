// The attached resource table of the running executable: read once, mapped read-only and kept
// mapped until the process ends, so views into it never go stale.
#include "platform/posix/attached_resources.h"

#include "platform/little_endian.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform::posix {

namespace {

struct MappedTable {
  std::optional<ResourceTable> table;
  const unsigned char* base = nullptr;  ///< the mapping, which starts at file offset mapOffset
  std::uint64_t mapOffset = 0;
};

MappedTable mapOwnTable() {
  MappedTable mapped;
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return mapped;
  struct stat status;
  unsigned char trailer[RESOURCE_TABLE_TRAILER_SIZE];
  if (::fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(sizeof trailer) &&
      ::pread(fd, trailer, sizeof trailer, status.st_size - sizeof trailer) ==
          static_cast<ssize_t>(sizeof trailer) &&
      std::memcmp(trailer + 24, RESOURCE_TABLE_MAGIC, sizeof RESOURCE_TABLE_MAGIC) == 0) {
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t tableStart = loadLittleEndian(trailer, 8);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    if (tableStart < fileSize) {
      // Only the table is mapped, from the page that holds its first byte.
      const std::uint64_t mapOffset = tableStart / page * page;
      void* view = ::mmap(nullptr, fileSize - mapOffset, PROT_READ, MAP_PRIVATE, fd,
                          static_cast<off_t>(mapOffset));
      if (view != MAP_FAILED) {
        mapped.base = static_cast<const unsigned char*>(view);
        mapped.mapOffset = mapOffset;
        mapped.table = parseResourceTable(mapped.base, mapOffset, fileSize);
      }
    }
  }
  ::close(fd);
  return mapped;
}

}  // namespace

ResourceView findAttachedResource(const char* type, unsigned id) {
  static const MappedTable mapped = mapOwnTable();
  if (!mapped.table) return {};
  for (const AttachedEntry& entry : mapped.table->entries) {
    if (entry.id == id && entry.type == type) {
      ResourceView view;
      view.found = true;
      view.data = mapped.base + (entry.offset - mapped.mapOffset);
      view.size = entry.size;
      return view;
    }
  }
  return {};
}

}  // namespace platform::posix
