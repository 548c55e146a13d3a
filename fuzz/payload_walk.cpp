// The walk keeps each record as the builder's description, so that what it read can be
// serialized again and compared byte for byte.
#include "fuzz/payload_walk.h"

#include <algorithm>

#include "apply/staging.h"

namespace fuzz {

namespace {

std::string readContent(install::PayloadReader& reader) {
  const std::uint32_t size = reader.readU32();
  std::string content;
  reader.readBlock(size, [&content](install::ByteView piece) {
    content.append(reinterpret_cast<const char*>(piece.data), piece.size);
  });
  return content;
}

}  // namespace

tools::PayloadDescription walkPayload(install::PayloadReader& reader) {
  tools::PayloadDescription payload;
  payload.version = reader.readU32();
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    std::string content = readContent(reader);
    payload.files.push_back({std::move(name), std::move(content)});
  }
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    tools::ArchiveEntry archive{std::move(name), {}, {}};
    for (std::string member = reader.readName(); !member.empty(); member = reader.readName()) {
      std::string content = readContent(reader);
      archive.members.push_back({std::move(member), std::move(content)});
    }
    for (std::string deleted = reader.readName(); !deleted.empty(); deleted = reader.readName()) {
      archive.deletedMembers.push_back(std::move(deleted));
    }
    payload.archives.push_back(std::move(archive));
  }
  payload.deletedFiles = install::readDeletionSection(reader);
  reader.expectEnd();
  return payload;
}

bool sameDescription(const tools::PayloadDescription& a, const tools::PayloadDescription& b) {
  const auto sameFile = [](const tools::FileEntry& x, const tools::FileEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameMember = [](const tools::MemberEntry& x, const tools::MemberEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameArchive = [&](const tools::ArchiveEntry& x, const tools::ArchiveEntry& y) {
    return x.name == y.name && x.deletedMembers == y.deletedMembers &&
           std::equal(x.members.begin(), x.members.end(), y.members.begin(), y.members.end(),
                      sameMember);
  };
  return a.version == b.version && a.deletedFiles == b.deletedFiles &&
         std::equal(a.files.begin(), a.files.end(), b.files.begin(), b.files.end(), sameFile) &&
         std::equal(a.archives.begin(), a.archives.end(), b.archives.begin(), b.archives.end(),
                    sameArchive);
}

}  // namespace fuzz
