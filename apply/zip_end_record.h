// The end record of a ZIP archive's central directory, found as minizip finds it, so that the
// archive update can tell a directory walked to its end from one whose count stopped it early.
// The byte-level steps are shared with make_patch's reader, so that both see the same record.
#pragma once

#include <ioapi.h>

#include <cstddef>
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

inline constexpr std::size_t END_RECORD_SIZE = 22;
/// The largest span at an archive's end that holds its end record: the record and the
/// longest comment.
inline constexpr std::uint64_t END_RECORD_SEARCH_SPAN = END_RECORD_SIZE + 0xFFFF;
inline constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
inline constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;

/// The end record in `tail`, the archive's last bytes from its offset `tailStart`: the last
/// signature with a whole record after it, as minizip searches. Its own counts and offsets;
/// nothing when there is none.
std::optional<ZipEndRecord> findEndRecord(const unsigned char* tail, std::size_t size,
                                          std::uint64_t tailStart);

/// Where the Zip64 end record lies, when `locator` (ZIP64_LOCATOR_SIZE bytes, those before the
/// end record) is a Zip64 locator; nothing otherwise.
std::optional<std::uint64_t> zip64RecordPosition(const unsigned char* locator);

/// Takes the counts and offsets of the Zip64 end record `zip64` (ZIP64_END_RECORD_SIZE bytes)
/// into `record`; false, leaving it, when the bytes are no such record.
bool takeZip64Record(const unsigned char* zip64, ZipEndRecord& record);

/// The last end record in the archive's final 64 KiB + 22 bytes, with the Zip64 record's
/// counts and offsets where a Zip64 locator precedes it. Nothing when the file cannot be
/// opened or read, or holds no end record there.
std::optional<ZipEndRecord> readZipEndRecord(const zlib_filefunc_def& files,
                                             const std::string& archive);

}  // namespace install
