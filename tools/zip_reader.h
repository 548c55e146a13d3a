// Reading ZIP archives on the patch author's side: the central directory with everything the
// installer's rebuild depends on (methods, flags, Zip64, names), and the members' contents.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

/// Raised for an archive that cannot be read; the message is the reason, without the
/// archive's name.
struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t ZIP_STORED = 0;
inline constexpr std::uint16_t ZIP_DEFLATED = 8;

struct ZipMember {
  std::string name;  ///< bytes as stored in the central directory
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t dosDateTime = 0;  ///< date in the high 16 bits, time in the low
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localHeaderOffset = 0;  ///< from the start of the archive's first member
  bool zip64 = false;                   ///< sizes or offset come from a Zip64 extra field

  bool encrypted() const { return (flags & 1) != 0; }
  /// True when readMemberContent can decompress it: stored or deflated, not encrypted.
  bool readable() const { return !encrypted() && (method == ZIP_STORED || method == ZIP_DEFLATED); }
};

struct ZipDirectory {
  std::vector<ZipMember> members;  ///< in central-directory order
  bool zip64 = false;              ///< a Zip64 end record, or a member with Zip64 fields
  std::uint64_t base = 0;          ///< bytes before the first member (a stub), added to offsets
};

/// The central directory of the archive whose bytes are `archive`. Raises ZipError when no end
/// record is found, or the directory or an entry lies outside the archive, or the number of
/// entries differs from the end record's.
ZipDirectory readZipDirectory(std::string_view archive);

/// The member's bytes as stored behind its local header. Raises ZipError when the local header
/// is missing or the data lies outside the archive.
std::string_view storedBytes(std::string_view archive, const ZipDirectory& directory,
                             const ZipMember& member);

/// The member's content, decompressed and checked against its size and CRC-32. Raises
/// ZipError for a member that is not readable(), damaged data, or a size or CRC mismatch.
std::string readMemberContent(std::string_view archive, const ZipDirectory& directory,
                              const ZipMember& member);

/// "stored", "deflate", "bzip2", ... or "method N".
std::string compressionMethodName(std::uint16_t method);

}  // namespace tools
