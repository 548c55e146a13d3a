// Payload layout: little-endian sizes, NUL-terminated names. One template writes both kinds of
// description, so that their bytes cannot differ.
#include "package/payload_write.h"

#include "platform/little_endian.h"

namespace install {

namespace {

// Turns a description of a payload into its bytes, handed piece by piece to a ByteSink, and works
// out the number of those bytes without writing them. putPayload goes through the sections in
// order and leaves each record to putSizedContent, putDifference or putArchive, which pass
// contents on through writeContent. The size templates add up the same layout in parallel, so a
// change to what a put template writes needs the same change in its size counterpart. The public
// overloads choose between contents held as strings and contents read from a ContentSource.
constexpr std::uint64_t NAME_END = 1;
constexpr std::uint64_t SIZE_FIELD = 4;
constexpr std::uint64_t VERSION_FIELD = 4;
constexpr std::uint64_t SECTION_ENDS = 3;  // the file, archive and deletion lists
// Both sizes and both digests of a difference: 2 * 4 + 2 * 20 = 48 bytes. The size of the
// difference itself is counted separately.
constexpr std::uint64_t DIFFERENCE_ENDS_FIELDS = 2 * SIZE_FIELD + 2 * DIGEST_SIZE;

std::uint64_t contentSize(const std::string& content) { return content.size(); }
// The size the source states, taken without reading it; writeContent later holds the source to it.
std::uint64_t contentSize(const ContentSource& content) { return content.size; }

// c_str() with size() + 1 takes in the terminating NUL, so "ab" goes out as 3 bytes. An empty name
// would give the same single byte as putListEnd and so end the list early.
void putName(const ByteSink& sink, const std::string& name) {
  sink(std::string_view(name.c_str(), name.size() + 1));
}

// The length is given because a string_view made from "" alone would be empty and hand over no
// byte.
void putListEnd(const ByteSink& sink) { sink(std::string_view("", 1)); }

template <class Content>
void putSizedContent(const ByteSink& sink, const std::string& name, const Content& content) {
  std::string header = name;
  header += '\0';
  // The size precedes the content, so it comes from contentSize and not from counting what is
  // written. The cast keeps 32 bits, hence the limit on contents that writePayload states.
  platform::appendLittleEndian(header, static_cast<std::uint32_t>(contentSize(content)), SIZE_FIELD);
  sink(header);
  writeContent(content, sink);
}

void putDigest(std::string& bytes, const Sha1Digest& digest) {
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The header goes out as one piece, followed by the difference. For the name "a" it has 2 + 48 + 4
// = 54 bytes, in the order that DIFFERENCE_ENDS_FIELDS and differenceRecordSize count.
template <class Content>
void putDifference(const ByteSink& sink, const DifferenceRecord<Content>& difference) {
  std::string header = difference.name;
  header += '\0';
  const DifferenceEnds& ends = difference.ends;
  platform::appendLittleEndian(header, ends.sourceSize, SIZE_FIELD);
  putDigest(header, ends.sourceDigest);
  platform::appendLittleEndian(header, ends.resultSize, SIZE_FIELD);
  putDigest(header, ends.resultDigest);
  platform::appendLittleEndian(header, static_cast<std::uint32_t>(contentSize(difference.difference)),
                               SIZE_FIELD);
  sink(header);
  writeContent(difference.difference, sink);
}

template <class Content>
std::uint64_t differencesSize(const std::vector<DifferenceRecord<Content>>& differences) {
  // Starts with the byte that ends the list, so an empty list still takes 1 byte.
  std::uint64_t size = NAME_END;
  for (const auto& difference : differences) {
    size += differenceRecordSize(difference.name, contentSize(difference.difference));
  }
  return size;
}

/// A payload laid out without differences has no place for one.
template <class Content>
void requireLayoutFor(const std::vector<DifferenceRecord<Content>>& differences, bool withDifferences) {
  if (!withDifferences && !differences.empty()) {
    throw PayloadLayoutError("a payload laid out without differences was given a difference (" +
                             differences.front().name + ")");
  }
}

template <class Content>
std::uint64_t archiveSize(const ArchiveRecord<Content>& archive, bool withDifferences) {
  // The two extra bytes end the member list and the deletion list; differencesSize brings its own.
  // An archive "a" with empty lists takes 1 + 1 + 2 = 4 bytes, or 5 when laid out with
  // differences.
  std::uint64_t size = archive.name.size() + NAME_END + 2 * NAME_END;
  for (const auto& member : archive.members) size += fileRecordSize(member.name, contentSize(member.content));
  if (withDifferences) size += differencesSize(archive.memberDifferences);
  for (const std::string& name : archive.deletedMembers) size += name.size() + NAME_END;
  return size;
}

template <class Content>
std::uint64_t wholeSize(const PayloadRecords<Content>& payload) {
  // An empty payload takes 4 + 3 = 7 bytes. With differences it takes 12: the source version adds
  // 4 and the end of the empty difference list 1.
  std::uint64_t size = VERSION_FIELD + SECTION_ENDS;
  const bool withDifferences = payload.withDifferences;
  if (withDifferences) size += VERSION_FIELD + differencesSize(payload.fileDifferences);
  for (const auto& file : payload.files) size += fileRecordSize(file.name, contentSize(file.content));
  for (const auto& archive : payload.archives) size += archiveSize(archive, withDifferences);
  for (const std::string& name : payload.deletedFiles) size += name.size() + NAME_END;
  return size;
}

template <class Content>
void putDifferences(const std::vector<DifferenceRecord<Content>>& differences, const ByteSink& sink) {
  for (const auto& difference : differences) putDifference(sink, difference);
  putListEnd(sink);
}

template <class Content>
void putArchive(const ArchiveRecord<Content>& archive, const ByteSink& sink, bool withDifferences) {
  // Checked before the archive's first byte, but within putPayload the earlier records have
  // already reached the sink when this raises.
  requireLayoutFor(archive.memberDifferences, withDifferences);
  putName(sink, archive.name);
  for (const auto& member : archive.members) putSizedContent(sink, member.name, member.content);
  putListEnd(sink);
  // The flag decides, not whether the list is empty: an archive without differences still writes
  // the list's end, which a reader of this layout has to find.
  if (withDifferences) putDifferences(archive.memberDifferences, sink);
  for (const std::string& name : archive.deletedMembers) putName(sink, name);
  putListEnd(sink);
}

template <class Content>
void putPayload(const PayloadRecords<Content>& payload, const ByteSink& sink) {
  const bool withDifferences = payload.withDifferences;
  // Covers only the file differences, before any byte goes out; putArchive checks those of each
  // archive in its turn.
  requireLayoutFor(payload.fileDifferences, withDifferences);
  std::string version;
  platform::appendLittleEndian(version, payload.version, VERSION_FIELD);
  if (withDifferences) platform::appendLittleEndian(version, payload.sourceVersion, VERSION_FIELD);
  sink(version);
  for (const auto& file : payload.files) putSizedContent(sink, file.name, file.content);
  putListEnd(sink);
  if (withDifferences) putDifferences(payload.fileDifferences, sink);
  for (const auto& archive : payload.archives) putArchive(archive, sink, withDifferences);
  // Stands where the next archive's name would begin, and so closes the section. The lists inside
  // each archive have their own ends.
  putListEnd(sink);
  for (const std::string& name : payload.deletedFiles) putName(sink, name);
  putListEnd(sink);
}

// Runs a writer against a sink that appends to a string, so the serialize functions give the very
// bytes the write functions hand out. The sink refers to the local string and must not be kept
// after the call.
std::string collected(const std::function<void(const ByteSink&)>& write) {
  std::string out;
  write([&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace

// The name "ab" with 10 bytes of content gives 2 + 1 + 4 + 10 = 17.
std::uint64_t fileRecordSize(const std::string& name, std::uint64_t contentSize) {
  return name.size() + NAME_END + SIZE_FIELD + contentSize;
}

std::uint64_t differenceRecordSize(const std::string& name, std::uint64_t differenceSize) {
  return name.size() + NAME_END + DIFFERENCE_ENDS_FIELDS + SIZE_FIELD + differenceSize;
}

// The flag must be the one given to writeArchiveRecord, or the size will not match the bytes.
std::uint64_t archiveRecordSize(const ArchiveEntry& archive, bool withDifferences) {
  return archiveSize(archive, withDifferences);
}
std::uint64_t archiveRecordSize(const SourcedArchive& archive, bool withDifferences) {
  return archiveSize(archive, withDifferences);
}
std::uint64_t payloadSize(const PayloadDescription& payload) { return wholeSize(payload); }
std::uint64_t payloadSize(const SourcedPayload& payload) { return wholeSize(payload); }

void writeContent(const std::string& content, const ByteSink& sink) {
  // Empty content makes no call to the sink; the size of 0 in the header already tells of it.
  if (!content.empty()) sink(content);
}

void writeContent(const ContentSource& content, const ByteSink& sink) {
  std::uint64_t handed = 0;
  auto counted = [&](std::string_view piece) {
    handed += piece.size();
    // Checked before the piece is passed on, so no byte beyond the stated size reaches the sink.
    // With a size of 10 and two pieces of 6, the second raises and the sink has received 6.
    if (handed > content.size) {
      throw PayloadLayoutError("a content source gave more than its " + std::to_string(content.size) + " bytes");
    }
    sink(piece);
  };
  // A source without a read function counts as giving 0 bytes, which passes the check below only
  // when its size is 0.
  if (content.read) content.read(counted);
  // Too few bytes show only once the source has finished. By then the header and the short content
  // are in the sink, so output that ends in an exception is not a usable record.
  if (handed != content.size) {
    throw PayloadLayoutError("a content source gave " + std::to_string(handed) + " bytes instead of its " +
                             std::to_string(content.size));
  }
}

void writeFileRecord(const FileEntry& file, const ByteSink& sink) { putSizedContent(sink, file.name, file.content); }
void writeFileRecord(const SourcedFile& file, const ByteSink& sink) { putSizedContent(sink, file.name, file.content); }
void writeDifferenceRecord(const DifferenceEntry& difference, const ByteSink& sink) {
  putDifference(sink, difference);
}
void writeDifferenceRecord(const SourcedDifference& difference, const ByteSink& sink) {
  putDifference(sink, difference);
}
void writeArchiveRecord(const ArchiveEntry& archive, const ByteSink& sink, bool withDifferences) {
  putArchive(archive, sink, withDifferences);
}
void writeArchiveRecord(const SourcedArchive& archive, const ByteSink& sink, bool withDifferences) {
  putArchive(archive, sink, withDifferences);
}
void writePayload(const PayloadDescription& payload, const ByteSink& sink) { putPayload(payload, sink); }
void writePayload(const SourcedPayload& payload, const ByteSink& sink) { putPayload(payload, sink); }

std::string serializeFileRecord(const FileEntry& file) {
  return collected([&](const ByteSink& sink) { writeFileRecord(file, sink); });
}

std::string serializeArchiveRecord(const ArchiveEntry& archive, bool withDifferences) {
  return collected([&](const ByteSink& sink) { writeArchiveRecord(archive, sink, withDifferences); });
}

std::string serializePayload(const PayloadDescription& payload) {
  return collected([&](const ByteSink& sink) { writePayload(payload, sink); });
}

}  // namespace install
