// Rebuilding an archive record through minizip's 1.01 interface, and reading an old
// archive's member names as the rebuild matches them.
#include "apply/archive_update.h"

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "apply/difference_apply.h"
#include "apply/member_compressor.h"
#include "apply/zip_end_record.h"
#include "package/difference_format.h"
#include "package/install_signals.h"
#include "platform/ascii_case.h"
#include "platform/little_endian.h"
#include "platform/platform.h"
#include "platform/zip_file_funcs.h"

namespace install {

namespace {

/// Old member names of up to 256 bytes fit with their terminator; longer ones are read again
/// into a buffer of their own length.
constexpr uInt NAME_BUFFER_SIZE = 257;

/// Sizes from here on need Zip64 records, which the 1.01 writer cannot produce for a member.
constexpr ZPOS64_T ZIP64_LIMIT = 0xFFFFFFFFu;

/// A central directory entry's fixed part; its name, extra field and comment follow it.
constexpr std::uint64_t CENTRAL_ENTRY_SIZE = 46;

/// The only methods the writer takes for a raw copy: stored and deflate.
bool writerTakesMethod(uLong method) { return method == 0 || method == Z_DEFLATED; }

/// General purpose flag bits of an old member that decide how it is copied.
constexpr uLong FLAG_ENCRYPTED = 0x1;  // traditional PKWARE encryption
constexpr uLong FLAG_DATA_DESCRIPTOR = 0x8;
constexpr uLong FLAG_STRONG_ENCRYPTION = 0x40;
constexpr uLong FLAG_UTF8_NAME = 0x800;

/// The flag bits that a raw copy keeps. An encrypted member's 12-byte header ends in a check
/// byte that readers compare with the high byte of the CRC-32, or of the time when the member
/// has a data descriptor: its copy keeps both bits (and gets a descriptor), so that it reads
/// with its password exactly as before. Any other member's copy has its sizes in its local
/// header and needs no descriptor.
uLong copiedFlags(uLong flag) {
  uLong kept = flag & (FLAG_ENCRYPTED | FLAG_UTF8_NAME);
  if (flag & FLAG_ENCRYPTED) kept |= flag & FLAG_DATA_DESCRIPTOR;
  return kept;
}

/// Lower-cases an old member's name for its copy and the skip list. A name flagged as UTF-8
/// has only its ASCII letters lowered: lowering its other bytes as a code page's characters
/// would break its multi-byte sequences.
void lowerCaseName(std::string& name, uLong flag) {
  if (!(flag & FLAG_UTF8_NAME)) {
    platform::lowerCaseAnsi(name);
    return;
  }
  for (char& c : name) c = platform::lowerAscii(c);
}

/// The staging archive's file callbacks, which forward to the installation's and keep the
/// stream that minizip writes to. minizip takes every position from the stream itself, so
/// bytes written there between two members (a data descriptor) move the next member along.
class KeptWriterStream {
 public:
  explicit KeptWriterStream(const zlib_filefunc_def& inner) : inner_(inner) {}
  KeptWriterStream(const KeptWriterStream&) = delete;
  KeptWriterStream& operator=(const KeptWriterStream&) = delete;

  /// The callbacks to hand to zipOpen2; valid while this object lives.
  zlib_filefunc_def* funcs() {
    funcs_ = {open, read, write, tell, seek, close, error, this};
    return &funcs_;
  }

  /// Appends `bytes` where minizip's next record would begin. False on failure.
  bool append(const unsigned char* bytes, uLong size) {
    return stream_ && inner_.zwrite_file(inner_.opaque, stream_, bytes, size) == size;
  }

 private:
  static KeptWriterStream& self(voidpf opaque) { return *static_cast<KeptWriterStream*>(opaque); }
  static voidpf ZCALLBACK open(voidpf opaque, const char* name, int mode) {
    KeptWriterStream& kept = self(opaque);
    kept.stream_ = kept.inner_.zopen_file(kept.inner_.opaque, name, mode);
    return kept.stream_;
  }
  static uLong ZCALLBACK read(voidpf opaque, voidpf stream, void* buffer, uLong size) {
    return self(opaque).inner_.zread_file(self(opaque).inner_.opaque, stream, buffer, size);
  }
  static uLong ZCALLBACK write(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
    return self(opaque).inner_.zwrite_file(self(opaque).inner_.opaque, stream, buffer, size);
  }
  static long ZCALLBACK tell(voidpf opaque, voidpf stream) {
    return self(opaque).inner_.ztell_file(self(opaque).inner_.opaque, stream);
  }
  static long ZCALLBACK seek(voidpf opaque, voidpf stream, uLong offset, int origin) {
    return self(opaque).inner_.zseek_file(self(opaque).inner_.opaque, stream, offset, origin);
  }
  static int ZCALLBACK close(voidpf opaque, voidpf stream) {
    KeptWriterStream& kept = self(opaque);
    if (stream == kept.stream_) kept.stream_ = nullptr;
    return kept.inner_.zclose_file(kept.inner_.opaque, stream);
  }
  static int ZCALLBACK error(voidpf opaque, voidpf stream) {
    return self(opaque).inner_.zerror_file(self(opaque).inner_.opaque, stream);
  }

  zlib_filefunc_def inner_;
  zlib_filefunc_def funcs_{};
  voidpf stream_ = nullptr;
};

/// Names of old members that are not copied, sorted once and searched by bisection.
/// std::string orders its bytes as unsigned char, a prefix before its extensions.
using SkipList = std::vector<std::string>;

/// Where each old member's directory entry lies, by name.
using OldEntries = std::map<std::string, ZPOS64_T>;

/// The old archive and the staging archive of one record. Whatever ends the record early,
/// the destructor closes both while the signal is on its way out, so the discard never meets
/// a staging archive that is still held open.
class ArchivePair {
 public:
  ArchivePair(const MessageTable& messages, const zlib_filefunc_def& files)
      : writerStream(files), messages_(messages) {}
  ArchivePair(const ArchivePair&) = delete;
  ArchivePair& operator=(const ArchivePair&) = delete;
  ~ArchivePair() {
    closeReader();
    if (writer) zipClose(writer, nullptr);
  }

  /// The reader's close is not checked: the old archive has been read by then.
  void closeReader() {
    if (reader) unzClose(reader);
    reader = nullptr;
  }

  /// Writes the central directory and closes the file, which minizip does even when it
  /// reports a failure. False on failure.
  bool closeWriter() {
    zipFile closing = writer;
    writer = nullptr;
    return zipClose(closing, nullptr) == ZIP_OK;
  }

  /// Raises the write error: a member or the staging archive could not be written.
  [[noreturn]] void writeFailed() const { throw InstallError::writeError(messages_); }

  unzFile reader = nullptr;
  zipFile writer = nullptr;
  KeptWriterStream writerStream;

 private:
  const MessageTable& messages_;
};

/// Writes the payload's members from their deflated chunks, raw, as minizip would have
/// written them from the payload: deflate with level 9 in the option bits, no file information
/// (date 0, attributes 0), the CRC-32 and size of the whole content.
class DeflatedMemberWriter {
 public:
  explicit DeflatedMemberWriter(const ArchivePair& archives) : archives_(archives) {}

  void write(const DeflatedChunk& chunk) {
    if (chunk.first) {
      if (zipOpenNewFileInZip2(archives_.writer, chunk.name.c_str(), nullptr, nullptr, 0,
                               nullptr, 0, nullptr, Z_DEFLATED, 9, 1) != ZIP_OK) {
        archives_.writeFailed();
      }
      crc32_ = 0;
      size_ = 0;
    }
    if (zipWriteInFileInZip(archives_.writer, chunk.deflated.data(),
                            static_cast<unsigned>(chunk.deflated.size())) != ZIP_OK) {
      archives_.writeFailed();
    }
    crc32_ = crc32_combine(crc32_, chunk.crc32, static_cast<z_off_t>(chunk.size));
    size_ += chunk.size;
    if (chunk.last && zipCloseFileInZipRaw(archives_.writer, size_, crc32_) != ZIP_OK) {
      archives_.writeFailed();
    }
  }

 private:
  const ArchivePair& archives_;
  uLong crc32_ = 0;
  uLong size_ = 0;
};

/// The next `size` bytes of a member's content, copied out of the payload's pieces.
std::vector<unsigned char> readChunk(RecordContent& content, std::uint32_t size) {
  std::vector<unsigned char> chunk(size);
  unsigned char* into = chunk.data();
  content.read(size, [&into](ByteView piece) {
    std::memcpy(into, piece.data, piece.size);
    into += piece.size;
  });
  return chunk;
}

/// The current old member's information and whole name, cut and lower-cased as the rebuild
/// matches it; false when the entry cannot be read. A name too long for the fixed buffer is
/// read again at its own length rather than cut. The 64-bit record is read because the 32-bit
/// one cuts sizes to uLong, 32 bits on Windows, which would hide a member that needs Zip64.
bool readMemberInfo(unzFile reader, unz_file_info64& info, std::string& name) {
  char buffer[NAME_BUFFER_SIZE];
  if (unzGetCurrentFileInfo64(reader, &info, buffer, NAME_BUFFER_SIZE, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  if (info.size_filename < NAME_BUFFER_SIZE) {
    name.assign(buffer, info.size_filename);
  } else {
    name.assign(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(reader, &info, &name[0], info.size_filename, nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        info.size_filename != name.size()) {
      return false;
    }
  }
  // The writer takes names as C strings: a stored name that holds a 0x00 byte ends there, for
  // the lookup in the skip list as for the copy, so the two never disagree.
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  lowerCaseName(name, info.flag);
  return true;
}

/// Follows the member just closed with its data descriptor, which minizip does not write.
void writeDataDescriptor(ArchivePair& archives, const unz_file_info64& info) {
  // Its signature, the CRC-32 and both 32-bit sizes.
  std::string descriptor;
  for (const std::uint64_t field :
       {std::uint64_t{0x08074b50u}, std::uint64_t{info.crc}, std::uint64_t{info.compressed_size},
        std::uint64_t{info.uncompressed_size}}) {
    platform::appendLittleEndian(descriptor, field, 4);
  }
  if (!archives.writerStream.append(reinterpret_cast<const unsigned char*>(descriptor.data()),
                                    static_cast<uLong>(descriptor.size()))) {
    archives.writeFailed();
  }
}

/// Copies the current old member raw under `name`. Its bytes are read whole before anything
/// of it is written, so a member that cannot be read leaves no trace in the new archive.
void copyMember(ArchivePair& archives, const unz_file_info64& info, const std::string& name,
                std::uint64_t archiveSize) {
  // Its records hold more than a raw copy can carry over readably.
  if (info.flag & FLAG_STRONG_ENCRYPTION) throw InstallAbort::unknownError();
  // The writer would refuse it when the member is opened: known before anything is read.
  if (!writerTakesMethod(info.compression_method)) archives.writeFailed();
  // The 32-bit sizes of the copy would be truncated.
  if (info.compressed_size >= ZIP64_LIMIT || info.uncompressed_size >= ZIP64_LIMIT) {
    throw InstallAbort::unknownError();
  }
  // A damaged size must not cost a copy buffer larger than the archive itself.
  if (info.compressed_size > archiveSize) throw InstallAbort::unknownError();
  const auto compressedSize = static_cast<unsigned>(info.compressed_size);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[compressedSize]);
  if (!buffer) throw InstallAbort::unknownError();

  int level = 0;
  if (unzOpenCurrentFile2(archives.reader, nullptr, &level, 1) != UNZ_OK) throw InstallAbort::unknownError();
  const int got = unzReadCurrentFile(archives.reader, buffer.get(), compressedSize);
  const int closed = unzCloseCurrentFile(archives.reader);
  if (got < 0 || static_cast<unsigned>(got) != compressedSize || closed != UNZ_OK) {
    throw InstallAbort::unknownError();
  }

  zip_fileinfo fileInfo{};
  fileInfo.dosDate = info.dosDate;
  fileInfo.internal_fa = 0;
  fileInfo.external_fa = 0;
  // minizip takes a dosDate of 0 as "none given" and builds one from the broken-down fields
  // (1980-01-00). Without file information it writes 0, with attributes 0 as well.
  const zip_fileinfo* given = info.dosDate != 0 ? &fileInfo : nullptr;
  const uLong flags = copiedFlags(info.flag);
  // No password: the bytes are written as they were read, already encrypted where they were.
  if (zipOpenNewFileInZip4(archives.writer, name.c_str(), given, nullptr, 0, nullptr, 0,
                           nullptr, static_cast<int>(info.compression_method), level, 1,
                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                           flags) != ZIP_OK) {
    archives.writeFailed();
  }
  if (zipWriteInFileInZip(archives.writer, buffer.get(), compressedSize) != ZIP_OK) {
    archives.writeFailed();
  }
  if (zipCloseFileInZipRaw(archives.writer, static_cast<uLong>(info.uncompressed_size),
                           static_cast<uLong>(info.crc)) != ZIP_OK) {
    archives.writeFailed();
  }
  if (flags & FLAG_DATA_DESCRIPTOR) writeDataDescriptor(archives, info);
}

/// Calls `visit` with each old member's information and name (as readMemberInfo gives it), in
/// directory order. False when the directory is damaged or declares another number of members
/// than it holds. Raises InstallAbort (not reported) when `cancel` (if given) is set before an
/// entry; whatever `visit` raises passes through.
bool walkOldMembers(unzFile reader, const ZipEndRecord& end, const std::atomic<bool>* cancel,
                    const std::function<void(const unz_file_info64&, const std::string&)>& visit) {
  unz_global_info64 global;
  if (unzGetGlobalInfo64(reader, &global) != UNZ_OK) return false;

  ZPOS64_T walked = 0;
  std::uint64_t walkedTo = end.directoryOffset;  // where the last entry walked ends
  int move = unzGoToFirstFile(reader);
  for (; move == UNZ_OK; move = unzGoToNextFile(reader)) {
    if (cancel && cancel->load()) throw InstallAbort::cancelled();
    ++walked;
    unz_file_info64 info;
    std::string name;
    if (!readMemberInfo(reader, info, name)) return false;
    walkedTo = unzGetOffset64(reader) + CENTRAL_ENTRY_SIZE + info.size_filename +
               info.size_file_extra + info.size_file_comment;
    visit(info, name);
  }

  // A damaged entry also stops the walk; only the end of the list after every declared member
  // is the end of the directory. On an empty directory the first move reads the end record as
  // an entry and fails, and a count of 0xFFFF without a Zip64 end record is walked until the
  // entries run out, so those two end with a failed move.
  const bool endOfList =
      move == UNZ_END_OF_LIST_OF_FILE || walked == 0 || global.number_entry == 0xFFFF;
  if (!endOfList || walked != global.number_entry) return false;
  // minizip stops at the declared count: a count smaller than the directory's entries would
  // drop the members after it without a word. The walk must end where the directory does.
  return walked == 0 || walkedTo == end.directoryOffset + end.directorySize;
}

void copyOldMembers(ArchivePair& archives, const InstallFlags& flags, const SkipList& skip,
                    const ZipEndRecord& end) {
  const bool whole = walkOldMembers(
      archives.reader, end, &flags.cancelRequested,
      [&](const unz_file_info64& info, const std::string& name) {
        if (!std::binary_search(skip.begin(), skip.end(), name)) {
          copyMember(archives, info, name, end.fileSize);
        }
      });
  if (!whole) throw InstallAbort::unknownError();
}

/// minizip takes an end record found at offset 0 for none found, so it cannot open an archive
/// without members. True when the file is exactly such an archive: an end record declaring
/// no members, followed by its comment only.
bool isArchiveWithoutMembers(const ZipEndRecord& end) {
  return end.position == 0 && end.entries == 0 && end.directorySize == 0 &&
         end.directoryOffset == 0 && end.fileSize == 22u + end.commentSize;
}

using ReaderHandle = std::unique_ptr<void, decltype(&unzClose)>;

/// An old archive opened for reading, with its end record. The reader is null for an archive
/// without members: it has no old members to walk.
struct OldArchive {
  ReaderHandle reader{nullptr, unzClose};
  ZipEndRecord end;
};

/// Opens the old archive through `files`; nothing when it cannot be read as an archive.
std::optional<OldArchive> openOldArchive(const std::string& archive, zlib_filefunc_def files) {
  OldArchive old;
  // minizip takes the table by a pointer to non-const, though it only reads it.
  old.reader.reset(unzOpen2(archive.c_str(), &files));
  const std::optional<ZipEndRecord> end = readZipEndRecord(files, archive);
  if (!end || (!old.reader && !isArchiveWithoutMembers(*end))) return std::nullopt;
  old.end = *end;
  return old;
}

/// Where each old member's directory entry lies, by the name the rebuild matches (a name
/// stored twice: the first, as the copy keeps it); nothing when the directory is damaged or
/// miscounted. Raises as walkOldMembers does.
std::optional<OldEntries> indexOldMembers(unzFile reader, const ZipEndRecord& end,
                                          const std::atomic<bool>* cancel) {
  OldEntries entries;
  if (!walkOldMembers(reader, end, cancel, [&](const unz_file_info64&, const std::string& name) {
        entries.emplace(name, unzGetOffset64(reader));
      })) {
    return std::nullopt;
  }
  return entries;
}

/// The content of the old member whose directory entry lies at `entry`, inflated, when it may
/// be a difference's source: not encrypted, at most MEMBER_DIFFERENCE_LIMIT bytes, and whole
/// with its CRC-32; nothing otherwise.
std::optional<std::vector<unsigned char>> inflateOldMember(unzFile reader, ZPOS64_T entry) {
  unz_file_info64 info;
  std::string stored;
  if (unzSetOffset64(reader, entry) != UNZ_OK || !readMemberInfo(reader, info, stored) ||
      (info.flag & FLAG_ENCRYPTED) || info.uncompressed_size > MEMBER_DIFFERENCE_LIMIT) {
    return std::nullopt;
  }
  std::vector<unsigned char> content(static_cast<std::size_t>(info.uncompressed_size));
  if (unzOpenCurrentFile(reader) != UNZ_OK) return std::nullopt;
  const auto wanted = static_cast<unsigned>(content.size());
  const int got = wanted > 0 ? unzReadCurrentFile(reader, content.data(), wanted) : 0;
  // Reading on at the end confirms that nothing follows; the close checks the CRC-32.
  unsigned char beyond;
  const bool ended = unzReadCurrentFile(reader, &beyond, 1) == 0;
  const bool checked = unzCloseCurrentFile(reader) == UNZ_OK;
  if (got < 0 || static_cast<unsigned>(got) != wanted || !ended || !checked) return std::nullopt;
  return content;
}

}  // namespace

struct ArchiveRebuild::State {
  State(const std::string& archive, const Installation& installation)
      : archiveName(archive),
        flags(installation.flags),
        archives(installation.messages, installation.zipFileFuncs),
        memberWriter(archives) {}

  std::string archiveName;
  const InstallFlags& flags;
  ArchivePair archives;
  ZipEndRecord end;
  /// Made when the first member difference needs an old member.
  std::optional<OldEntries> oldEntries;
  /// The payload's members and deleted members, which no old member survives.
  SkipList skip;
  DeflatedMemberWriter memberWriter;
  /// Until the payload's members are written; its threads end with it.
  std::optional<MemberCompressor> compressor;

  void writeEarliestMember() { memberWriter.write(compressor->takeEarliest()); }

  /// Hands a chunk of member `name` to the compressor, once there is room for it.
  void queueChunk(const std::string& name, std::vector<unsigned char> chunk, bool first, bool last) {
    const auto size = static_cast<std::uint32_t>(chunk.size());
    while (!compressor->hasRoomFor(size)) writeEarliestMember();
    compressor->compress(MemberChunk{name, std::move(chunk), first, last});
  }

  /// The old member's content inflated, when it may be a difference's source: it exists, is
  /// not encrypted, fits MEMBER_DIFFERENCE_LIMIT and inflates whole with its CRC-32.
  std::optional<std::vector<unsigned char>> oldContent(const std::string& name);
};

std::optional<std::vector<unsigned char>> ArchiveRebuild::State::oldContent(const std::string& name) {
  if (!archives.reader) return std::nullopt;
  if (!oldEntries) {
    oldEntries = indexOldMembers(archives.reader, end, &flags.cancelRequested);
    if (!oldEntries) throw InstallAbort::unknownError();
  }
  const auto entry = oldEntries->find(name);
  if (entry == oldEntries->end()) return std::nullopt;
  return inflateOldMember(archives.reader, entry->second);
}

ArchiveRebuild::ArchiveRebuild(const std::string& archive, const Installation& installation,
                               std::function<bool()> payloadDecoding)
    : state_(std::make_unique<State>(archive, installation)) {
  std::optional<OldArchive> old = openOldArchive(archive, installation.zipFileFuncs);
  // The system's reason, when there is one: a file that opens is no ZIP archive the rebuild
  // can read.
  if (!old) {
    throw InstallAbort::unknownError(
        {FileOperation::openArchive, archive, platform::whyNotReadable(archive)});
  }
  ArchivePair& archives = state_->archives;
  archives.reader = old->reader.release();
  state_->end = old->end;
  archives.writer = zipOpen2(stagingName(archive).c_str(), APPEND_STATUS_CREATE, nullptr,
                             archives.writerStream.funcs());
  if (!archives.writer) archives.writeFailed();
  state_->compressor.emplace(std::move(payloadDecoding));
}

ArchiveRebuild::~ArchiveRebuild() = default;

void ArchiveRebuild::addMember(const std::string& name, RecordContent& content) {
  State& state = *state_;
  if (state.flags.cancelRequested.load()) throw InstallAbort::cancelled();
  state.skip.push_back(name);
  std::uint32_t left = content.size();
  const std::uint32_t chunkSize = MemberCompressor::chunkSizeFor(left);
  bool first = true;
  do {
    const std::uint32_t size = std::min(left, chunkSize);
    std::vector<unsigned char> chunk = readChunk(content, size);
    left -= size;
    state.queueChunk(name, std::move(chunk), first, left == 0);
    first = false;
  } while (left > 0);
}

void ArchiveRebuild::addMemberDifference(const std::string& name, const DifferenceEnds& ends,
                                         RecordContent& difference) {
  State& state = *state_;
  if (state.flags.cancelRequested.load()) throw InstallAbort::cancelled();
  const std::optional<std::vector<unsigned char>> old = state.oldContent(name);
  const std::string shownName = state.archiveName + ", member " + name;
  if (!old) throw InstallAbort::notTheSource(shownName);
  MemorySource source(*old);
  switch (matchSource(identify(source), ends)) {
    case SourceMatch::result: return;  // the old member is copied as it is
    case SourceMatch::other: throw InstallAbort::notTheSource(shownName);
    case SourceMatch::source: break;
  }
  if (ends.resultSize > MEMBER_DIFFERENCE_LIMIT) throw InstallAbort::unknownError();

  state.skip.push_back(name);
  // The result goes to the compressor segment by segment, cut as a payload member would be;
  // a damaged difference is found at its end and ends the record before the archive closes.
  const std::uint32_t chunkSize = MemberCompressor::chunkSizeFor(ends.resultSize);
  std::uint32_t made = 0;
  applyDifference(source, difference, ends, [&](ByteView piece) {
    for (std::uint32_t at = 0; at < piece.size;) {
      const std::uint32_t size = std::min(piece.size - at, chunkSize);
      std::vector<unsigned char> chunk(piece.data + at, piece.data + at + size);
      const bool first = made == 0;
      made += size;
      at += size;
      state.queueChunk(name, std::move(chunk), first, made == ends.resultSize);
    }
  });
  if (ends.resultSize == 0) state.queueChunk(name, {}, true, true);
}

void ArchiveRebuild::writeQueuedMembers() {
  State& state = *state_;
  if (!state.compressor) return;
  while (state.compressor->busy()) state.writeEarliestMember();
  state.compressor.reset();
}

void ArchiveRebuild::dropMember(const std::string& name) { state_->skip.push_back(name); }

void ArchiveRebuild::finish() {
  writeQueuedMembers();
  State& state = *state_;
  std::sort(state.skip.begin(), state.skip.end());
  ArchivePair& archives = state.archives;
  if (archives.reader) copyOldMembers(archives, state.flags, state.skip, state.end);
  archives.closeReader();
  if (!archives.closeWriter()) archives.writeFailed();
}

std::optional<std::vector<std::string>> oldMemberNames(const std::string& archive,
                                                       const zlib_filefunc_def& files) {
  const std::optional<OldArchive> old = openOldArchive(archive, files);
  if (!old) return std::nullopt;
  std::vector<std::string> names;
  if (old->reader &&
      !walkOldMembers(old->reader.get(), old->end, nullptr,
                      [&names](const unz_file_info64&, const std::string& name) {
                        names.push_back(name);
                      })) {
    return std::nullopt;
  }
  return names;
}

std::optional<std::vector<SourceMatch>> matchOldMembers(
    const std::string& archive, const std::vector<std::pair<std::string, DifferenceEnds>>& differences,
    const zlib_filefunc_def& files) {
  const std::optional<OldArchive> old = openOldArchive(archive, files);
  if (!old) return std::nullopt;
  std::optional<OldEntries> entries;
  if (old->reader) {
    entries = indexOldMembers(old->reader.get(), old->end, nullptr);
    if (!entries) return std::nullopt;
  }
  std::vector<SourceMatch> matches;
  for (const auto& [name, ends] : differences) {
    std::optional<std::vector<unsigned char>> content;
    if (entries) {
      const auto entry = entries->find(name);
      if (entry != entries->end()) content = inflateOldMember(old->reader.get(), entry->second);
    }
    if (!content) {
      matches.push_back(SourceMatch::other);
      continue;
    }
    MemorySource source(*content);
    matches.push_back(matchSource(identify(source), ends));
  }
  return matches;
}

}  // namespace install
