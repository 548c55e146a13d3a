// The walk keeps each record as a payload description (package/payload_write.h), so that
// what it read can be serialized again and compared byte for byte.
#include "fuzz/payload_walk.h"

#include <algorithm>

#include "package/payload_walk.h"

namespace fuzz {

namespace {

std::string readContent(install::RecordContent& content) {
  std::string bytes;
  content.read(content.size(), [&bytes](install::ByteView piece) {
    bytes.append(reinterpret_cast<const char*>(piece.data), piece.size);
  });
  return bytes;
}

class Description final : public install::PayloadVisitor {
 public:
  void version(std::uint32_t version) override { payload.version = version; }
  void wholeFile(const std::string& name, install::RecordContent& content) override {
    payload.files.push_back({name, readContent(content)});
  }
  void archiveBegins(const std::string& archive) override {
    payload.archives.push_back({archive, {}, {}});
  }
  void member(const std::string& name, install::RecordContent& content) override {
    payload.archives.back().members.push_back({name, readContent(content)});
  }
  void deletedMember(const std::string& name) override {
    payload.archives.back().deletedMembers.push_back(name);
  }
  void deletion(const std::string& name) override { payload.deletedFiles.push_back(name); }

  install::PayloadDescription payload;
};

}  // namespace

install::PayloadDescription describePayload(install::PayloadReader& reader) {
  Description description;
  install::walkPayload(reader, description);
  return description.payload;
}

bool sameDescription(const install::PayloadDescription& a, const install::PayloadDescription& b) {
  const auto sameFile = [](const install::FileEntry& x, const install::FileEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameMember = [](const install::MemberEntry& x, const install::MemberEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameArchive = [&](const install::ArchiveEntry& x, const install::ArchiveEntry& y) {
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
