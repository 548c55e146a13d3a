// Payload layout: little-endian sizes, NUL-terminated names. One template writes both kinds of
// description, so that their bytes cannot differ.
#include "package/payload_write.h"

#include "platform/little_endian.h"

namespace install {

namespace {

constexpr std::uint64_t NAME_END = 1;
constexpr std::uint64_t SIZE_FIELD = 4;
constexpr std::uint64_t VERSION_FIELD = 4;
constexpr std::uint64_t SECTION_ENDS = 3;  // the file, archive and deletion lists

std::uint64_t contentSize(const std::string& content) { return content.size(); }
std::uint64_t contentSize(const ContentSource& content) { return content.size; }

void putName(const ByteSink& sink, const std::string& name) {
  sink(std::string_view(name.c_str(), name.size() + 1));
}

void putListEnd(const ByteSink& sink) { sink(std::string_view("", 1)); }

template <class Content>
void putSizedContent(const ByteSink& sink, const std::string& name, const Content& content) {
  std::string header = name;
  header += '\0';
  platform::appendLittleEndian(header, static_cast<std::uint32_t>(contentSize(content)), SIZE_FIELD);
  sink(header);
  writeContent(content, sink);
}

template <class Content>
std::uint64_t archiveSize(const ArchiveRecord<Content>& archive) {
  std::uint64_t size = archive.name.size() + NAME_END + 2 * NAME_END;
  for (const auto& member : archive.members) size += fileRecordSize(member.name, contentSize(member.content));
  for (const std::string& name : archive.deletedMembers) size += name.size() + NAME_END;
  return size;
}

template <class Content>
std::uint64_t wholeSize(const PayloadRecords<Content>& payload) {
  std::uint64_t size = VERSION_FIELD + SECTION_ENDS;
  for (const auto& file : payload.files) size += fileRecordSize(file.name, contentSize(file.content));
  for (const auto& archive : payload.archives) size += archiveSize(archive);
  for (const std::string& name : payload.deletedFiles) size += name.size() + NAME_END;
  return size;
}

template <class Content>
void putArchive(const ArchiveRecord<Content>& archive, const ByteSink& sink) {
  putName(sink, archive.name);
  for (const auto& member : archive.members) putSizedContent(sink, member.name, member.content);
  putListEnd(sink);
  for (const std::string& name : archive.deletedMembers) putName(sink, name);
  putListEnd(sink);
}

template <class Content>
void putPayload(const PayloadRecords<Content>& payload, const ByteSink& sink) {
  std::string version;
  platform::appendLittleEndian(version, payload.version, VERSION_FIELD);
  sink(version);
  for (const auto& file : payload.files) putSizedContent(sink, file.name, file.content);
  putListEnd(sink);
  for (const auto& archive : payload.archives) putArchive(archive, sink);
  putListEnd(sink);
  for (const std::string& name : payload.deletedFiles) putName(sink, name);
  putListEnd(sink);
}

std::string collected(const std::function<void(const ByteSink&)>& write) {
  std::string out;
  write([&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace

std::uint64_t fileRecordSize(const std::string& name, std::uint64_t contentSize) {
  return name.size() + NAME_END + SIZE_FIELD + contentSize;
}

std::uint64_t archiveRecordSize(const ArchiveEntry& archive) { return archiveSize(archive); }
std::uint64_t archiveRecordSize(const SourcedArchive& archive) { return archiveSize(archive); }
std::uint64_t payloadSize(const PayloadDescription& payload) { return wholeSize(payload); }
std::uint64_t payloadSize(const SourcedPayload& payload) { return wholeSize(payload); }

void writeContent(const std::string& content, const ByteSink& sink) {
  if (!content.empty()) sink(content);
}

void writeContent(const ContentSource& content, const ByteSink& sink) {
  std::uint64_t handed = 0;
  auto counted = [&](std::string_view piece) {
    handed += piece.size();
    if (handed > content.size) {
      throw PayloadLayoutError("a content source gave more than its " + std::to_string(content.size) + " bytes");
    }
    sink(piece);
  };
  if (content.read) content.read(counted);
  if (handed != content.size) {
    throw PayloadLayoutError("a content source gave " + std::to_string(handed) + " bytes instead of its " +
                             std::to_string(content.size));
  }
}

void writeFileRecord(const FileEntry& file, const ByteSink& sink) { putSizedContent(sink, file.name, file.content); }
void writeFileRecord(const SourcedFile& file, const ByteSink& sink) { putSizedContent(sink, file.name, file.content); }
void writeArchiveRecord(const ArchiveEntry& archive, const ByteSink& sink) { putArchive(archive, sink); }
void writeArchiveRecord(const SourcedArchive& archive, const ByteSink& sink) { putArchive(archive, sink); }
void writePayload(const PayloadDescription& payload, const ByteSink& sink) { putPayload(payload, sink); }
void writePayload(const SourcedPayload& payload, const ByteSink& sink) { putPayload(payload, sink); }

std::string serializeFileRecord(const FileEntry& file) {
  return collected([&](const ByteSink& sink) { writeFileRecord(file, sink); });
}

std::string serializeArchiveRecord(const ArchiveEntry& archive) {
  return collected([&](const ByteSink& sink) { writeArchiveRecord(archive, sink); });
}

std::string serializePayload(const PayloadDescription& payload) {
  return collected([&](const ByteSink& sink) { writePayload(payload, sink); });
}

}  // namespace install
