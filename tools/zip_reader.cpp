// ZIP records as APPNOTE describes them: the end record (and its Zip64 form), the central
// directory entries, the local headers; contents through zlib's raw inflate.
#include "tools/zip_reader.h"

#include <zlib.h>

#include "tools/byte_fields.h"

namespace tools {

namespace {

// Reads a ZIP archive held in memory from the back: the end record locates the directory, the
// directory lists the members, and a member's entry leads to its local header and data.
// readZipDirectory has to run first, because the later steps need the base it computes for
// archives with bytes in front. Content is returned only when its size and CRC-32 match the
// directory entry.
constexpr std::uint32_t END_RECORD = 0x06054b50;
constexpr std::uint32_t ZIP64_END_RECORD = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR = 0x07064b50;
constexpr std::uint32_t DIRECTORY_ENTRY = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
constexpr std::uint32_t ZIP64_MARK = 0xFFFFFFFF;

bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
  // Subtracting after the first test avoids offset + size, which could wrap around for large
  // 64-bit values and pass wrongly.
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(loadField(b, at, 4));
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(loadField(b, at, 2));
}

/// The end record's position: the last signature, searching back over the longest comment.
std::size_t findEndRecord(std::string_view archive) {
  if (archive.size() < END_RECORD_SIZE) throw ZipError("too short for a ZIP archive");
  const std::size_t last = archive.size() - END_RECORD_SIZE;
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // The decrement happens inside the condition, so the body sees last down to first inclusive, and
  // an unsigned first of 0 still ends the loop.
  for (std::size_t at = last + 1; at-- > first;) {
    // The signature may also occur by chance inside a comment, so the comment length at offset 20
    // must fit in the archive too.
    if (u32(archive, at) == END_RECORD && at + END_RECORD_SIZE + u16(archive, at + 20) <= archive.size()) {
      return at;
    }
  }
  throw ZipError("no end of central directory record");
}

/// Takes the values that the entry marks as 0xFFFFFFFF from its Zip64 extra field.
void applyZip64Extra(std::string_view extra, ZipMember& member) {
  // Each block is a 2-byte id, a 2-byte size and that many bytes of data. A block that overruns
  // the extra field ends the walk without an error.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = u16(extra, at);
    const std::size_t size = u16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == ZIP64_EXTRA) {
      std::size_t field = at + 4;
      auto take = [&](std::uint64_t& value) {
        // Unmarked values take no space in the block, so field must not advance for them: if only
        // the offset is marked, it is the block's first 8 bytes.
        if (value != ZIP64_MARK) return;
        if (field + 8 > at + 4 + size) throw ZipError("member \"" + member.name + "\": short Zip64 field");
        value = loadField(extra, field, 8);
        field += 8;
        member.zip64 = true;
      };
      // The order of these three calls is the order of the values in the block and must not
      // change.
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
  const std::size_t end = findEndRecord(archive);
  if (u16(archive, end + 4) != 0 || u16(archive, end + 6) != 0) {
    throw ZipError("the archive spans several disks");
  }
  std::uint64_t entries = u16(archive, end + 10);
  std::uint64_t directorySize = u32(archive, end + 12);
  std::uint64_t directoryOffset = u32(archive, end + 16);
  // The directory must end exactly where the end record begins, or where the Zip64 record begins
  // if there is one.
  std::uint64_t directoryEnd = end;

  ZipDirectory directory;
  if (end >= LOCATOR_SIZE && u32(archive, end - LOCATOR_SIZE) == ZIP64_LOCATOR) {
    const std::uint64_t record = loadField(archive, end - LOCATOR_SIZE + 8, 8);
    if (!fits(archive, record, ZIP64_END_RECORD_SIZE) || u32(archive, record) != ZIP64_END_RECORD) {
      throw ZipError("the Zip64 end record is missing");
    }
    entries = loadField(archive, record + 32, 8);
    directorySize = loadField(archive, record + 40, 8);
    directoryOffset = loadField(archive, record + 48, 8);
    directoryEnd = record;
    directory.zip64 = true;
  }
  // The first test keeps the subtraction in the second from wrapping; the second keeps base from
  // going negative.
  if (directorySize > directoryEnd || directoryEnd - directorySize < directoryOffset) {
    throw ZipError("the central directory lies outside the archive");
  }
  const std::uint64_t directoryStart = directoryEnd - directorySize;
  // With a directory ending at 1100, 100 bytes long and recorded at offset 900, the start is 1000
  // and the base is 100: that many bytes precede the first member.
  directory.base = directoryStart - directoryOffset;

  std::size_t at = static_cast<std::size_t>(directoryStart);
  // The count is not trusted for any allocation; a count that is too high fails at the first entry
  // that does not fit before directoryEnd.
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

std::string_view storedBytes(std::string_view archive, const ZipDirectory& directory,
                             const ZipMember& member) {
  const std::uint64_t header = directory.base + member.localHeaderOffset;
  if (!fits(archive, header, LOCAL_HEADER_SIZE) || u32(archive, header) != LOCAL_HEADER) {
    throw ZipError("member \"" + member.name + "\": its local header is missing");
  }
  // The local header's own name and extra lengths are used, since its extra field may differ in
  // length from the one in the directory. The data length still comes from the directory entry.
  const std::uint64_t data = header + LOCAL_HEADER_SIZE + u16(archive, header + 26) +
                             u16(archive, header + 28);
  if (!fits(archive, data, member.compressedSize)) {
    throw ZipError("member \"" + member.name + "\": its data runs past the end of the archive");
  }
  // The result is a view into archive, valid only as long as those bytes are.
  return archive.substr(static_cast<std::size_t>(data), static_cast<std::size_t>(member.compressedSize));
}

std::string readMemberContent(std::string_view archive, const ZipDirectory& directory,
                              const ZipMember& member) {
  const std::string quoted = "member \"" + member.name + "\": ";
  if (member.encrypted()) throw ZipError(quoted + "encrypted");
  const std::string_view stored = storedBytes(archive, directory, member);
  std::string content;
  if (member.method == ZIP_STORED) {
    if (member.compressedSize != member.size) throw ZipError(quoted + "stored sizes differ");
    content.assign(stored);
  } else if (member.method == ZIP_DEFLATED) {
    // One byte more than the size, so that data beyond the declared size shows.
    content.resize(static_cast<std::size_t>(member.size) + 1);
    // Zeroing the structure leaves the allocator pointers null, which makes zlib use its default
    // ones.
    z_stream stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum. From here to
    // inflateEnd nothing throws, so the stream is always released.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw ZipError(quoted + "zlib cannot start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    stream.next_out = reinterpret_cast<Bytef*>(&content[0]);
    int result = Z_OK;
    // zlib counts in 32 bits: feed and drain in steps.
    std::size_t inLeft = stored.size(), outLeft = content.size();
    while (result == Z_OK) {
      const uInt in = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
      const uInt out = static_cast<uInt>(std::min<std::size_t>(outLeft, 1u << 30));
      stream.avail_in = in;
      stream.avail_out = out;
      result = inflate(&stream, Z_NO_FLUSH);
      // avail_in and avail_out hold what this step left over, so the differences are the bytes
      // consumed and produced; zlib advances the pointers itself.
      inLeft -= in - stream.avail_in;
      outLeft -= out - stream.avail_out;
      // No progress with the input used up means truncated data; with the output full, it means
      // more data than declared. Otherwise only the current step ran out, and the loop goes on.
      if (result == Z_BUF_ERROR && (inLeft == 0 || outLeft == 0)) break;
      if (result == Z_BUF_ERROR) result = Z_OK;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) throw ZipError(quoted + "damaged deflate data");
    // For a size of 5 the buffer holds 6 bytes: a correct stream leaves 1 and gives 5, while one
    // that fills the spare byte gives 6 and is refused.
    if (content.size() - outLeft != member.size) {
      throw ZipError(quoted + "decompresses to another size than its entry says");
    }
    content.resize(static_cast<std::size_t>(member.size));
  } else {
    throw ZipError(quoted + "compressed with " + compressionMethodName(member.method) +
                   ", which this tool cannot read");
  }
  // Runs for stored and deflated members alike. crc32_z takes a size_t length, so no steps are
  // needed here.
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  if (crc != member.crc) throw ZipError(quoted + "CRC-32 mismatch");
  return content;
}

// Supplies wording for error messages; a method named here is not thereby readable, as
// readMemberContent handles only 0 and 8.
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
