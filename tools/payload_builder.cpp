// Payload serialization: little-endian sizes, NUL-terminated names.
#include "tools/payload_builder.h"

namespace tools {

namespace {

void putU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putName(std::string& out, const std::string& name) {
  out += name;
  out += '\0';
}

void putSizedContent(std::string& out, const std::string& name, const std::string& content) {
  putName(out, name);
  putU32(out, static_cast<std::uint32_t>(content.size()));
  out += content;
}

}  // namespace

std::string serializePayload(const PayloadDescription& payload) {
  std::string out;
  putU32(out, payload.version);
  for (const FileEntry& file : payload.files) putSizedContent(out, file.name, file.content);
  putName(out, "");
  for (const ArchiveEntry& archive : payload.archives) {
    putName(out, archive.name);
    for (const MemberEntry& member : archive.members) {
      putSizedContent(out, member.name, member.content);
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

}  // namespace tools
