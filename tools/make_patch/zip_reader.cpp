// ZIP records as APPNOTE describes them: the end record (and its Zip64 form), the central
// directory entries, the local headers; contents through zlib's raw inflate.
#include "tools/make_patch/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "apply/zip_end_record.h"
#include "tools/files/byte_fields.h"
#include "tools/files/mapped_file.h"

namespace tools {

namespace {

// Parses an archive from its end towards its start: the end record, found in the tail, gives the
// directory's bounds, and the walk over the directory gives the members. Contents are read
// separately, from a path, with the base and a ZipMember of that directory; the local header then
// tells where the data begins. Sizes and CRC come from the directory alone. Offsets and lengths
// are tested against the archive before the bytes they point to are read, and failures leave as
// ZipError.
constexpr std::uint32_t DIRECTORY_ENTRY = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
constexpr std::uint32_t ZIP64_MARK = 0xFFFFFFFF;

// Compares the size with what remains behind the offset instead of adding the two, so a huge value
// cannot wrap around. In 100 bytes, offset 90 with size 10 fits and size 11 does not. The first
// test must stay first, since it keeps the subtraction from going below zero.
bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(loadField(b, at, 4));
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(loadField(b, at, 2));
}

const unsigned char* bytesAt(std::string_view archive, std::uint64_t offset) {
  return reinterpret_cast<const unsigned char*>(archive.data()) + offset;
}

/// Where the central directory lies, and whether a Zip64 end record says so: the end record
/// found as the installer finds it, then its Zip64 counterpart when a locator precedes it.
struct DirectoryBounds {
  std::uint64_t start = 0, end = 0, entries = 0;
  std::uint64_t base = 0;  ///< bytes before the first member, which the recorded offsets leave out
  bool zip64 = false;
};

DirectoryBounds directoryBounds(std::string_view archive) {
  if (archive.size() < install::END_RECORD_SIZE) throw ZipError("too short for a ZIP archive");
  // The minimum makes the start 0 for an archive shorter than the search span, where the
  // subtraction would otherwise wrap.
  const std::uint64_t tailStart = archive.size() - std::min<std::uint64_t>(archive.size(), install::END_RECORD_SEARCH_SPAN);
  std::optional<install::ZipEndRecord> record =
      install::findEndRecord(bytesAt(archive, tailStart), archive.size() - tailStart, tailStart);
  if (!record) throw ZipError("no end of central directory record");
  const std::size_t end = static_cast<std::size_t>(record->position);
  // These two fields number this disk and the disk where the directory starts; both are 0 in a
  // single-file archive.
  if (u16(archive, end + 4) != 0 || u16(archive, end + 6) != 0) {
    throw ZipError("the archive spans several disks");
  }
  DirectoryBounds bounds;
  bounds.end = end;
  // The locator sits directly before the end record, so with fewer bytes than that in front there
  // can be none, and the subtraction below would wrap.
  if (end >= install::ZIP64_LOCATOR_SIZE) {
    if (auto position = install::zip64RecordPosition(bytesAt(archive, end - install::ZIP64_LOCATOR_SIZE))) {
      if (!fits(archive, *position, install::ZIP64_END_RECORD_SIZE) ||
          !install::takeZip64Record(bytesAt(archive, *position), *record)) {
        throw ZipError("the Zip64 end record is missing");
      }
      // With a Zip64 record the directory ends where that record starts. The start and base
      // computed below depend on this end.
      bounds.end = *position;
      bounds.zip64 = true;
    }
  }
  // The first test keeps the subtraction in the second from wrapping; the second keeps the base
  // from becoming negative.
  if (record->directorySize > bounds.end || bounds.end - record->directorySize < record->directoryOffset) {
    throw ZipError("the central directory lies outside the archive");
  }
  // The start is counted back from the end, not taken from the recorded offset, so that the
  // difference reveals a stub. An end at 1100, a size of 200 and a recorded offset of 800 give
  // start 900 and base 100.
  bounds.start = bounds.end - record->directorySize;
  bounds.entries = record->entries;
  bounds.base = bounds.start - record->directoryOffset;
  return bounds;
}

/// Takes the values that the entry marks as 0xFFFFFFFF from its Zip64 extra field.
void applyZip64Extra(std::string_view extra, ZipMember& member) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = u16(extra, at);
    const std::size_t size = u16(extra, at + 2);
    // A block that claims more than the field holds ends the walk without an error, as do fewer
    // than four trailing bytes.
    if (at + 4 + size > extra.size()) break;
    if (id == ZIP64_EXTRA) {
      std::size_t field = at + 4;
      // Only marked values have eight bytes in the block, so the position moves on only for those.
      // If the size and the offset are marked but the compressed size is not, the offset is read
      // directly behind the size.
      auto take = [&](std::uint64_t& value) {
        if (value != ZIP64_MARK) return;
        if (field + 8 > at + 4 + size) throw ZipError("member \"" + member.name + "\": short Zip64 field");
        value = loadField(extra, field, 8);
        field += 8;
        member.zip64 = true;
      };
      // The block's order is fixed: uncompressed size first, although the directory entry itself
      // has the compressed size first.
      take(member.size);
      take(member.compressedSize);
      take(member.localHeaderOffset);
      member.zip64 = true;
    }
    at += 4 + size;
  }
}

}  // namespace

ZipDirectory readZipDirectory(std::string_view archive) {
  const DirectoryBounds bounds = directoryBounds(archive);
  const std::uint64_t entries = bounds.entries, directoryEnd = bounds.end;
  ZipDirectory directory;
  directory.zip64 = bounds.zip64;
  directory.base = bounds.base;

  std::size_t at = static_cast<std::size_t>(bounds.start);
  // The count comes from the archive, so nothing is reserved from it; a count that is too high
  // fails at the first entry that is not there.
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (!fits(archive, at, DIRECTORY_ENTRY_SIZE) || at + DIRECTORY_ENTRY_SIZE > directoryEnd ||
        u32(archive, at) != DIRECTORY_ENTRY) {
      throw ZipError("central directory entry " + std::to_string(i + 1) + " of " +
                     std::to_string(entries) + " is damaged");
    }
    const std::size_t nameSize = u16(archive, at + 28);
    const std::size_t extraSize = u16(archive, at + 30);
    const std::size_t commentSize = u16(archive, at + 32);
    const std::size_t next = at + DIRECTORY_ENTRY_SIZE + nameSize + extraSize + commentSize;
    // Must precede the two substr calls, so that name and extra field are known to lie inside the
    // directory.
    if (next > directoryEnd) {
      throw ZipError("central directory entry " + std::to_string(i + 1) + " runs past the directory");
    }
    ZipMember member;
    member.flags = u16(archive, at + 8);
    member.method = u16(archive, at + 10);
    member.dosDateTime = u32(archive, at + 12);
    member.crc = u32(archive, at + 16);
    member.compressedSize = u32(archive, at + 20);
    member.size = u32(archive, at + 24);
    member.localHeaderOffset = u32(archive, at + 42);
    member.name.assign(archive.substr(at + DIRECTORY_ENTRY_SIZE, nameSize));
    // Comes after the 32-bit values and the name are set: it replaces the marked values and names
    // the member in its error.
    applyZip64Extra(archive.substr(at + DIRECTORY_ENTRY_SIZE + nameSize, extraSize), member);
    directory.zip64 = directory.zip64 || member.zip64;
    directory.members.push_back(std::move(member));
    at = next;
  }
  if (at != directoryEnd) {
    throw ZipError("the central directory holds more than the " + std::to_string(entries) +
                   " entries its end record counts");
  }
  return directory;
}

ZipDirectory readZipDirectoryFile(const std::filesystem::path& path) {
  // The mapping lasts until the end of this statement, which is enough because the members hold
  // copies of their names.
  return readZipDirectory(MappedFile(path).bytes());
}

StoredRange storedRange(const std::filesystem::path& path, std::uint64_t base, const ZipMember& member) {
  const std::uint64_t header = base + member.localHeaderOffset;
  const std::string quoted = "member \"" + member.name + "\": ";
  // Opened only to learn the file's size, hence the chunk size of 1.
  FileChunkReader opened(path, 0, std::nullopt, 1);
  if (header > opened.fileSize() || opened.fileSize() - header < LOCAL_HEADER_SIZE) {
    throw ZipError(quoted + "its local header is missing");
  }
  FileChunkReader headerReader(path, header, LOCAL_HEADER_SIZE);
  const std::string_view fields = headerReader.next();
  if (u32(fields, 0) != LOCAL_HEADER) throw ZipError(quoted + "its local header is missing");
  // The name and extra lengths are those of the local header, because its extra field may differ
  // from the directory's. A header at 100 with a 10-byte name and no extra field puts the data at
  // 140.
  const std::uint64_t data = header + LOCAL_HEADER_SIZE + u16(fields, 26) + u16(fields, 28);
  if (data > opened.fileSize() || member.compressedSize > opened.fileSize() - data) {
    throw ZipError(quoted + "its data runs past the end of the archive");
  }
  return {data, member.compressedSize};
}

MemberContentReader::MemberContentReader(const std::filesystem::path& path, std::uint64_t base,
                                         const ZipMember& member, std::size_t chunkSize)
    : member_(member),
      stored_(path, [&] {
        // These checks run while stored_ is being initialized, before it opens its range. They may
        // call fail() because member_ is declared, and so built, before stored_. Encryption is
        // tested first, as readable() is false for it too and would blame the method.
        if (member.encrypted()) fail("encrypted");
        if (!member.readable()) {
          fail("compressed with " + compressionMethodName(member.method) + ", which this tool cannot read");
        }
        if (member.method == ZIP_STORED && member.compressedSize != member.size) fail("stored sizes differ");
        return storedRange(path, base, member).offset;
      }(), member.compressedSize, chunkSize) {
  if (member.method == ZIP_DEFLATED) {
    inflater_ = std::make_unique<z_stream>();
    // Negative window bits select raw deflate, since ZIP members have no zlib header or checksum.
    if (inflateInit2(inflater_.get(), -MAX_WBITS) != Z_OK) {
      inflater_.reset();
      fail("zlib cannot start");
    }
    buffer_.resize(std::max<std::size_t>(chunkSize, 1));
  }
}

MemberContentReader::~MemberContentReader() {
  // Frees zlib's internal state, which deleting the z_stream alone would leave allocated.
  if (inflater_) inflateEnd(inflater_.get());
}

void MemberContentReader::fail(const std::string& what) const {
  throw ZipError("member \"" + member_.name + "\": " + what);
}

void MemberContentReader::checkEnd() const {
  if (produced_ != member_.size) fail("decompresses to another size than its entry says");
  if (crc_ != member_.crc) fail("CRC-32 mismatch");
}

// The returned view is good only until the following call, which reuses the buffer. An empty piece
// means the end, and the final size and CRC checks happen only when it is reached: a caller that
// stops earlier has unchecked content.
std::string_view MemberContentReader::next() {
  if (ended_) return {};
  std::string_view piece;
  if (!inflater_) {
    piece = stored_.next();
  } else {
    z_stream& stream = *inflater_;
    stream.next_out = reinterpret_cast<Bytef*>(&buffer_[0]);
    stream.avail_out = static_cast<uInt>(buffer_.size());
    // Repeats until at least one byte is out, because inflate can take input without producing
    // output and an empty piece would be taken for the end.
    while (stream.avail_out == buffer_.size()) {
      // Refilled only when used up, since next_in points into the chunk that stored_ returned
      // last.
      if (stream.avail_in == 0) {
        const std::string_view input = stored_.next();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
      }
      // Once at its end code, inflate stays there and makes no more output.
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) break;
      // No input left and no progress made: the stream ends before its end code.
      if (result != Z_OK) fail("damaged deflate data");
    }
    piece = std::string_view(buffer_.data(), buffer_.size() - stream.avail_out);
  }
  produced_ += piece.size();
  // Tested on each piece, so excess content is refused before it is handed out; content that is
  // too short shows only in checkEnd().
  if (produced_ > member_.size) fail("decompresses to another size than its entry says");
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
  if (piece.empty()) {
    ended_ = true;
    checkEnd();
  }
  return piece;
}

std::string readMemberContent(const std::filesystem::path& path, std::uint64_t base, const ZipMember& member) {
  MemberContentReader reader(path, base, member);
  std::string content;
  copyChunks(reader, [&](std::string_view piece) { content.append(piece); });
  return content;
}

std::string compressionMethodName(std::uint16_t method) {
  switch (method) {
    case 0: return "stored";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 99: return "AES encryption";
    default: return "method " + std::to_string(method);
  }
}

}  // namespace tools
