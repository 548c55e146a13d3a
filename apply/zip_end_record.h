// The end record of a ZIP archive's central directory, found as minizip finds it, so that the
// archive update can tell a directory walked to its end from one whose count stopped it early.
#pragma once

#include <ioapi.h>

#include <cstdint>
#include <optional>
#include <string>

namespace install {

struct ZipEndRecord {
  std::uint64_t fileSize = 0;
  std::uint64_t position = 0;         ///< where the end record starts in the file
  std::uint64_t entries = 0;          ///< members the directory declares
  std::uint64_t directoryOffset = 0;  ///< as recorded, from the archive's own first byte
  std::uint64_t directorySize = 0;
  std::uint16_t commentSize = 0;
};

/// The last end record in the archive's final 64 KiB + 22 bytes, with the Zip64 record's
/// counts and offsets where a Zip64 locator precedes it. Nothing when the file cannot be
/// opened or read, or holds no end record there.
std::optional<ZipEndRecord> readZipEndRecord(const zlib_filefunc_def& files,
                                             const std::string& archive);

}  // namespace install
