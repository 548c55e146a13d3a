// Reading ZIP archives on the patch author's side: the central directory with everything the
// installer's rebuild depends on (methods, flags, Zip64, names), and the members' contents,
// read from the archive file and decompressed piece by piece.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/files/file_chunks.h"

struct z_stream_s;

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
  /// True when MemberContentReader can decompress it: stored or deflated, not encrypted.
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

/// The central directory of the archive file at `path`, read through a mapping that touches
/// the end records and the directory only. Raises ZipError as above, FileReadError when the
/// file cannot be read.
ZipDirectory readZipDirectoryFile(const std::filesystem::path& path);

/// Where a member's bytes lie in its archive file, as stored behind its local header.
struct StoredRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

/// The member's stored bytes in the archive file at `path`, whose directory has `base` bytes
/// before the first member. Raises ZipError when the local header is missing or the data lies
/// outside the archive, FileReadError when the file cannot be read.
StoredRange storedRange(const std::filesystem::path& path, std::uint64_t base, const ZipMember& member);

/// A member's content, decompressed piece by piece from the archive file and checked at its
/// end against its size and CRC-32.
class MemberContentReader final : public ChunkReader {
 public:
  /// Raises ZipError for a member that is not readable(), a stored member whose two sizes
  /// differ, or as storedRange does; FileReadError as storedRange does.
  MemberContentReader(const std::filesystem::path& path, std::uint64_t base, const ZipMember& member,
                      std::size_t chunkSize = CHUNK_SIZE);
  ~MemberContentReader() override;
  MemberContentReader(const MemberContentReader&) = delete;
  MemberContentReader& operator=(const MemberContentReader&) = delete;

  /// The next piece of the content. Raises ZipError for damaged deflate data, a content of
  /// another size than the entry says, or a CRC-32 mismatch at the end; FileReadError when the
  /// archive cannot be read.
  std::string_view next() override;

 private:
  [[noreturn]] void fail(const std::string& what) const;
  void checkEnd() const;

  ZipMember member_;
  FileChunkReader stored_;
  std::unique_ptr<z_stream_s> inflater_;  ///< none for a stored member
  std::string buffer_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
};

/// The member's whole content, for small archives and the tests. Raises as
/// MemberContentReader does.
std::string readMemberContent(const std::filesystem::path& path, std::uint64_t base, const ZipMember& member);

/// "stored", "deflate", "bzip2", ... or "method N".
std::string compressionMethodName(std::uint16_t method);

}  // namespace tools
