// The walk: one loop per list, each ended by the empty name.
#include "package/payload_walk.h"

#include <cstring>

namespace install {

std::uint32_t RecordContent::size() {
  if (!sizeRead_) {
    size_ = reader_.readU32();
    sizeRead_ = true;
  }
  return size_;
}

void RecordContent::read(std::uint32_t count, const std::function<void(ByteView piece)>& consume) {
  const std::uint32_t available = left();
  if (count > available) count = available;
  // Counted before the bytes are handed on: a consumer that raises has had them.
  handedOn_ += count;
  reader_.readBlock(count, consume);
}

namespace {

/// Calls `visit` for each name of a list, up to and with its empty name.
template <typename Visit>
void forEachName(PayloadReader& reader, Visit&& visit) {
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    visit(name);
  }
}

Sha1Digest readDigest(PayloadReader& reader) {
  Sha1Digest digest{};
  unsigned char* into = digest.data();
  reader.readBlock(DIGEST_SIZE, [&into](ByteView piece) {
    std::memcpy(into, piece.data, piece.size);
    into += piece.size;
  });
  return digest;
}

DifferenceEnds readDifferenceEnds(PayloadReader& reader) {
  DifferenceEnds ends;
  ends.sourceSize = reader.readU32();
  ends.sourceDigest = readDigest(reader);
  ends.resultSize = reader.readU32();
  ends.resultDigest = readDigest(reader);
  return ends;
}

using RecordCall = void (PayloadVisitor::*)(const std::string&, RecordContent&);
using DifferenceCall = void (PayloadVisitor::*)(const std::string&, const DifferenceEnds&,
                                                RecordContent&);

/// Hands a record's content to the visitor, then skips what the visitor left unread.
void visitRecord(PayloadReader& reader, PayloadVisitor& visitor, RecordCall call,
                 const std::string& name) {
  RecordContent content(reader);
  (visitor.*call)(name, content);
  content.read(content.left(), [](ByteView) {});
}

/// Reads a difference record's ends, hands its difference to the visitor, then skips what the
/// visitor left unread.
void visitDifference(PayloadReader& reader, PayloadVisitor& visitor, DifferenceCall call,
                     const std::string& name) {
  const DifferenceEnds ends = readDifferenceEnds(reader);
  RecordContent difference(reader);
  (visitor.*call)(name, ends, difference);
  difference.read(difference.left(), [](ByteView) {});
}

}  // namespace

void walkFileSection(PayloadReader& reader, PayloadVisitor& visitor) {
  forEachName(reader, [&](const std::string& name) {
    visitRecord(reader, visitor, &PayloadVisitor::wholeFile, name);
  });
}

void walkFileDifferenceSection(PayloadReader& reader, PayloadVisitor& visitor) {
  forEachName(reader, [&](const std::string& name) {
    visitDifference(reader, visitor, &PayloadVisitor::fileDifference, name);
  });
}

void walkArchiveSection(PayloadReader& reader, PayloadVisitor& visitor, PayloadLayout layout) {
  forEachName(reader, [&](const std::string& archive) {
    visitor.archiveBegins(archive);
    forEachName(reader, [&](const std::string& name) {
      visitRecord(reader, visitor, &PayloadVisitor::member, name);
    });
    if (layout == PayloadLayout::withDifferences) {
      forEachName(reader, [&](const std::string& name) {
        visitDifference(reader, visitor, &PayloadVisitor::memberDifference, name);
      });
    }
    visitor.membersEnd();
    forEachName(reader, [&](const std::string& name) { visitor.deletedMember(name); });
    visitor.archiveEnds();
  });
}

void walkDeletionSection(PayloadReader& reader, PayloadVisitor& visitor) {
  forEachName(reader, [&](const std::string& name) { visitor.deletion(name); });
}

void walkPayload(PayloadReader& reader, PayloadVisitor& visitor, PayloadLayout layout) {
  const bool withDifferences = layout == PayloadLayout::withDifferences;
  visitor.version(reader.readU32());
  if (withDifferences) visitor.sourceVersion(reader.readU32());
  walkFileSection(reader, visitor);
  if (withDifferences) walkFileDifferenceSection(reader, visitor);
  walkArchiveSection(reader, visitor, layout);
  walkDeletionSection(reader, visitor);
  reader.expectEnd();
}

}  // namespace install
