// Reading the end of a ZIP archive through the archive file callbacks.
#include "apply/zip_end_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/little_endian.h"

namespace install {

namespace {

using platform::loadU16;
using platform::loadU32;
using platform::loadU64;

// Signatures are kept as bytes in file order and compared with memcmp, so the processor's byte
// order plays no part.
constexpr unsigned char END_SIGNATURE[4] = {'P', 'K', 5, 6};
constexpr unsigned char LOCATOR_SIGNATURE[4] = {'P', 'K', 6, 7};
constexpr unsigned char ZIP64_SIGNATURE[4] = {'P', 'K', 6, 6};

/// An archive opened for reading through the callbacks; closed on destruction.
class ArchiveFile {
 public:
  ArchiveFile(const zlib_filefunc_def& files, const std::string& name)
      : files_(files),
        stream_(files.zopen_file(files.opaque, name.c_str(),
                                 ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING)) {}
  ~ArchiveFile() {
    if (stream_) files_.zclose_file(files_.opaque, stream_);
  }
  // A copy would close the same stream a second time.
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool isOpen() const { return stream_ != nullptr; }

  /// The file's size, or nothing when it cannot be told.
  std::optional<std::uint64_t> size() {
    if (files_.zseek_file(files_.opaque, stream_, 0, ZLIB_FILEFUNC_SEEK_END) != 0) return {};
    // The position comes back as a signed long. A negative one must be caught before the
    // conversion, which would turn it into a huge size.
    const long end = files_.ztell_file(files_.opaque, stream_);
    if (end < 0) return {};
    return static_cast<std::uint64_t>(end);
  }

  /// Exactly `size` bytes from `offset`, or false.
  bool read(std::uint64_t offset, unsigned char* into, std::size_t size) {
    // The bound protects the cast where uLong has 32 bits: offset 0x100000010 would otherwise read
    // at 0x10. A short read counts as failure.
    return offset <= 0xFFFFFFFFu &&
           files_.zseek_file(files_.opaque, stream_, static_cast<uLong>(offset),
                             ZLIB_FILEFUNC_SEEK_SET) == 0 &&
           files_.zread_file(files_.opaque, stream_, into, static_cast<uLong>(size)) == size;
  }

 private:
  // Held by reference, so the callbacks must outlive this object.
  const zlib_filefunc_def& files_;
  voidpf stream_;
};

/// Replaces the counts and offsets by the Zip64 record's when a locator precedes the end
/// record and leads to a Zip64 record; leaves them otherwise.
void takeZip64RecordFrom(ArchiveFile& file, ZipEndRecord& record) {
  // Without this check the unsigned subtraction below would wrap for an end record at, say, offset
  // 12.
  if (record.position < ZIP64_LOCATOR_SIZE) return;
  unsigned char locator[ZIP64_LOCATOR_SIZE];
  if (!file.read(record.position - ZIP64_LOCATOR_SIZE, locator, ZIP64_LOCATOR_SIZE)) return;
  const std::optional<std::uint64_t> position = zip64RecordPosition(locator);
  unsigned char zip64[ZIP64_END_RECORD_SIZE];
  // The result can be ignored, since a failed signature check leaves the record as it was.
  if (position && file.read(*position, zip64, ZIP64_END_RECORD_SIZE)) takeZip64Record(zip64, record);
}

}  // namespace

std::optional<ZipEndRecord> findEndRecord(const unsigned char* tail, std::size_t size,
                                          std::uint64_t tailStart) {
  if (size < END_RECORD_SIZE) return {};
  // Runs backwards, so the last signature wins. The index starts one past the last candidate and
  // is lowered in the condition: with 22 bytes it starts at 1 and tests offset 0 alone.
  for (std::size_t at = size - END_RECORD_SIZE + 1; at-- > 0;) {
    const unsigned char* end = tail + at;
    if (std::memcmp(end, END_SIGNATURE, 4) != 0) continue;
    ZipEndRecord record;
    record.position = tailStart + at;
    // The narrow fields are widened here, so that Zip64 values can later replace them in the same
    // members.
    record.entries = loadU16(end + 10);
    record.directorySize = loadU32(end + 12);
    record.directoryOffset = loadU32(end + 16);
    record.commentSize = loadU16(end + 20);
    return record;
  }
  return {};
}

std::optional<std::uint64_t> zip64RecordPosition(const unsigned char* locator) {
  if (std::memcmp(locator, LOCATOR_SIGNATURE, 4) != 0) return {};
  return loadU64(locator + 8);
}

bool takeZip64Record(const unsigned char* zip64, ZipEndRecord& record) {
  // Checked before the first assignment, so that false means an untouched record.
  if (std::memcmp(zip64, ZIP64_SIGNATURE, 4) != 0) return false;
  record.entries = loadU64(zip64 + 32);
  record.directorySize = loadU64(zip64 + 40);
  record.directoryOffset = loadU64(zip64 + 48);
  return true;
}

std::optional<ZipEndRecord> readZipEndRecord(const zlib_filefunc_def& files,
                                             const std::string& archive) {
  ArchiveFile file(files, archive);
  if (!file.isOpen()) return {};
  const std::optional<std::uint64_t> fileSize = file.size();
  if (!fileSize || *fileSize < END_RECORD_SIZE) return {};

  // The minimum keeps the subtraction from wrapping. A file of 100 bytes is read from 0, one of
  // 100000 from 100000 - 65557 = 34443.
  const std::uint64_t tailStart = *fileSize - std::min(*fileSize, END_RECORD_SEARCH_SPAN);
  std::vector<unsigned char> tail(static_cast<std::size_t>(*fileSize - tailStart));
  if (!file.read(tailStart, tail.data(), tail.size())) return {};
  std::optional<ZipEndRecord> record = findEndRecord(tail.data(), tail.size(), tailStart);
  if (!record) return {};
  record->fileSize = *fileSize;
  // Must come after the search, because the locator is looked for relative to the position found.
  takeZip64RecordFrom(file, *record);
  return record;
}

}  // namespace install
