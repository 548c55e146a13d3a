// Payload serialization: little-endian sizes, NUL-terminated names.
#include "tools/payload_builder.h"

#include "platform/little_endian.h"

namespace tools {

namespace {


// Turns a payload description into one byte string: the version, then files, archives and
// deletions, each list closed by an empty name, which is a lone 0x00 byte. Two routes give the
// same bytes: serializePayload joins records and leaves its input alone, while takePayload writes
// into one reserved buffer and empties the contents as it goes. A change to the layout must
// therefore be made in both, and in the size that takePayload adds up.
void putName(std::string& out, const std::string& name) {
  out += name;
  out += '\0';
}

// Name "a" with content "hi" gives 61 00, then 02 00 00 00, then 68 69: five bytes beyond the name
// and the content.
void putSizedContent(std::string& out, const std::string& name, const std::string& content) {
  putName(out, name);
  platform::appendLittleEndian(out, static_cast<std::uint32_t>(content.size()), 4);
  out += content;
}

}  // namespace

std::string serializeFileRecord(const FileEntry& file) {
  std::string out;
  putSizedContent(out, file.name, file.content);
  return out;
}

std::string serializeArchiveRecord(const ArchiveEntry& archive) {
  std::string out;
  putName(out, archive.name);
  for (const MemberEntry& member : archive.members) putSizedContent(out, member.name, member.content);
  putName(out, "");
  for (const std::string& name : archive.deletedMembers) putName(out, name);
  putName(out, "");
  return out;
}

std::string takePayload(PayloadDescription& payload) {
  // Reserved whole, since growing by doubling would hold up to twice the payload at once.
  std::size_t size = 4 + 3;
  for (const FileEntry& file : payload.files) size += file.name.size() + 5 + file.content.size();
  for (const ArchiveEntry& archive : payload.archives) {
    // The three bytes are the 0x00 after the archive's name and the empty names that end its
    // members and its deletions.
    size += archive.name.size() + 3;
    for (const MemberEntry& member : archive.members) size += member.name.size() + 5 + member.content.size();
    for (const std::string& name : archive.deletedMembers) size += name.size() + 1;
  }
  for (const std::string& name : payload.deletedFiles) size += name.size() + 1;
  std::string out;
  out.reserve(size);
  platform::appendLittleEndian(out, payload.version, 4);
  for (FileEntry& file : payload.files) {
    putSizedContent(out, file.name, file.content);
    // Swapping with a temporary string frees the buffer, whereas clear() may keep its capacity.
    std::string().swap(file.content);
  }
  putName(out, "");
  for (ArchiveEntry& archive : payload.archives) {
    putName(out, archive.name);
    for (MemberEntry& member : archive.members) {
      putSizedContent(out, member.name, member.content);
      std::string().swap(member.content);
    }
    putName(out, "");
    for (const std::string& name : archive.deletedMembers) putName(out, name);
    putName(out, "");
  }
  putName(out, "");
  for (const std::string& name : payload.deletedFiles) putName(out, name);
  putName(out, "");
  return out;
}

std::string serializePayload(const PayloadDescription& payload) {
  std::string out;
  platform::appendLittleEndian(out, payload.version, 4);
  for (const FileEntry& file : payload.files) out += serializeFileRecord(file);
  putName(out, "");
  for (const ArchiveEntry& archive : payload.archives) out += serializeArchiveRecord(archive);
  putName(out, "");
  for (const std::string& name : payload.deletedFiles) putName(out, name);
  putName(out, "");
  return out;
}

}  // namespace tools
