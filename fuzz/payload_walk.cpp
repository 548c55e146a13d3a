// The walk keeps each record as a payload description (package/payload_write.h), so that
// what it read can be serialized again and compared byte for byte.
#include "fuzz/payload_walk.h"

#include <algorithm>

#include "package/payload_walk.h"

namespace fuzz {

namespace {

// A visitor passed to install::walkPayload copies each record it is handed into an
// install::PayloadDescription, turning a payload into a value that can be compared.
// describePayload records the layout, runs the walk and returns what the visitor gathered; if the
// walk throws, the exception passes through and the partial description is lost. Archives are kept
// as nested entries, so the callbacks share one piece of state: the archive added last.
// sameDescription works on two finished descriptions and needs no reader.
std::string readContent(install::RecordContent& content) {
  std::string bytes;
  // The whole size is requested in one read, and the pieces are joined in the order they arrive: a
  // 5-byte content that comes as 3 and then 2 bytes gives one 5-byte string.
  content.read(content.size(), [&bytes](install::ByteView piece) {
    bytes.append(reinterpret_cast<const char*>(piece.data), piece.size);
  });
  return bytes;
}

class Description final : public install::PayloadVisitor {
 public:
  void version(std::uint32_t version) override { payload.version = version; }
  void sourceVersion(std::uint32_t version) override { payload.sourceVersion = version; }
  void wholeFile(const std::string& name, install::RecordContent& content) override {
    // The content is read before push_back runs, so a read that throws adds no half-filled entry.
    payload.files.push_back({name, readContent(content)});
  }
  void fileDifference(const std::string& name, const install::DifferenceEnds& ends,
                      install::RecordContent& difference) override {
    payload.fileDifferences.push_back({name, ends, readContent(difference)});
  }
  void archiveBegins(const std::string& archive) override {
    payload.archives.push_back({archive, {}, {}});
  }
  // Like the other member callbacks, this writes to archives.back(), which is undefined on an
  // empty vector: archiveBegins must have been called first.
  void member(const std::string& name, install::RecordContent& content) override {
    payload.archives.back().members.push_back({name, readContent(content)});
  }
  void memberDifference(const std::string& name, const install::DifferenceEnds& ends,
                        install::RecordContent& difference) override {
    payload.archives.back().memberDifferences.push_back({name, ends, readContent(difference)});
  }
  void deletedMember(const std::string& name) override {
    payload.archives.back().deletedMembers.push_back(name);
  }
  void deletion(const std::string& name) override { payload.deletedFiles.push_back(name); }

  install::PayloadDescription payload;
};

}  // namespace

install::PayloadDescription describePayload(install::PayloadReader& reader,
                                            install::PayloadLayout layout) {
  Description description;
  // No callback reports the layout, so it is taken from the argument before the walk.
  description.payload.withDifferences = layout == install::PayloadLayout::withDifferences;
  install::walkPayload(reader, description, layout);
  return description.payload;
}

bool sameDescription(const install::PayloadDescription& a, const install::PayloadDescription& b) {
  const auto sameFile = [](const install::FileEntry& x, const install::FileEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameMember = [](const install::MemberEntry& x, const install::MemberEntry& y) {
    return x.name == y.name && x.content == y.content;
  };
  const auto sameDifference = [](const install::DifferenceEntry& x, const install::DifferenceEntry& y) {
    return x.name == y.name && x.ends.sourceSize == y.ends.sourceSize &&
           x.ends.sourceDigest == y.ends.sourceDigest && x.ends.resultSize == y.ends.resultSize &&
           x.ends.resultDigest == y.ends.resultDigest && x.difference == y.difference;
  };
  const auto sameDifferences = [&](const std::vector<install::DifferenceEntry>& x,
                                   const std::vector<install::DifferenceEntry>& y) {
    // The four-iterator std::equal also compares lengths, so a list that is only a prefix of the
    // other is unequal and neither is read past its end.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), sameDifference);
  };
  const auto sameArchive = [&](const install::ArchiveEntry& x, const install::ArchiveEntry& y) {
    return x.name == y.name && x.deletedMembers == y.deletedMembers &&
           std::equal(x.members.begin(), x.members.end(), y.members.begin(), y.members.end(),
                      sameMember) &&
           sameDifferences(x.memberDifferences, y.memberDifferences);
  };
  // Order counts in every list: files a, b and files b, a are different descriptions.
  return a.version == b.version && a.withDifferences == b.withDifferences &&
         a.sourceVersion == b.sourceVersion && a.deletedFiles == b.deletedFiles &&
         sameDifferences(a.fileDifferences, b.fileDifferences) &&
         std::equal(a.files.begin(), a.files.end(), b.files.begin(), b.files.end(), sameFile) &&
         std::equal(a.archives.begin(), a.archives.end(), b.archives.begin(), b.archives.end(),
                    sameArchive);
}

}  // namespace fuzz
