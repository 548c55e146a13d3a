// The payload's layout, written once, and the one walk over it: everything that reads a
// payload (the installation, the package report, the fuzz harnesses) hands its work to the
// walk as a visitor, so that none of them restates the order of the sections. Its writing
// direction is payload_write.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "package/payload_reader.h"
#include "package/payload_write.h"

namespace install {

// The payload, in order, with nothing between the fields; numbers are u32 little-endian at
// any offset, a name is one or more bytes other than 0x00 followed by one 0x00, and the empty
// name (the 0x00 alone) names nothing: it ends the list it stands in.
//
//   version                      u32
//   source version               u32, with differences only: the version the patch updates
//   file section                 file records, then the empty name
//     file record                  name, size (u32), content (size bytes)
//   file difference section      with differences only: difference records, then the empty name
//   archive section              archive records, then the empty name
//     archive record               archive name,
//                                  member records, then the empty name,
//                                  with differences only: member difference records, then
//                                    the empty name,
//                                  deleted-member names, then the empty name
//       member record                member name, size (u32), content (size bytes)
//   deletion section             names of files to delete, then the empty name
//
//   difference record            name, source size (u32), source SHA-1 (20 bytes),
//                                result size (u32), result SHA-1 (20 bytes),
//                                difference size (u32), difference (that many bytes,
//                                laid out as difference_format.h says)
//
// The empty name that ends the deletion section is the payload's last byte. There are no
// counts and no offsets: a list's length is known when its end is reached, and a payload is
// whole only when the walk ends exactly on its last byte.
//
// The parts marked "with differences only" are there when the package header says the
// payload is laid out with differences (PayloadLayout::withDifferences); a reader that knows
// only the plain layout refuses such a header before it reads anything.

/// The content of a file or member record, as the walk hands it to a visitor: its size, read
/// from the payload when first asked for (so a visitor may prepare before a payload that ends
/// there is noticed), then its bytes in order, in place. What the visitor leaves unread, the
/// walk skips once the visitor returns.
class RecordContent {
 public:
  explicit RecordContent(PayloadReader& reader) : reader_(reader) {}
  RecordContent(const RecordContent&) = delete;
  RecordContent& operator=(const RecordContent&) = delete;

  /// The content's length in bytes. Raises InstallAbort (reportUnknown) when the payload ends
  /// within the size field.
  std::uint32_t size();

  /// Bytes not handed on yet. Raises as size() does.
  std::uint32_t left() { return size() - handedOn_; }

  /// Hands the next `count` bytes (at most those left) to `consume`, in one piece or several,
  /// each valid during its call only. Raises as size() does, and InstallAbort (reportUnknown)
  /// when the payload ends first, after handing on what there was; whatever `consume` raises
  /// passes through.
  void read(std::uint32_t count, const std::function<void(ByteView piece)>& consume);

 private:
  PayloadReader& reader_;
  bool sizeRead_ = false;
  std::uint32_t size_ = 0;
  std::uint32_t handedOn_ = 0;
};

/// Whether a payload carries differences, as its package header says.
enum class PayloadLayout { plain, withDifferences };

/// What a walk reports, in payload order; each call returns before the walk reads on, so the
/// work for a record is done before the next one is read. Names are handed on as read, byte
/// for byte, and never empty. A call that raises ends the walk; the signal passes through.
class PayloadVisitor {
 public:
  virtual ~PayloadVisitor() = default;
  virtual void version(std::uint32_t /*version*/) {}
  /// With differences only, right after the version.
  virtual void sourceVersion(std::uint32_t /*version*/) {}
  virtual void wholeFile(const std::string& /*name*/, RecordContent& /*content*/) {}
  /// A file to be made from its old content; `difference` holds the difference's bytes.
  virtual void fileDifference(const std::string& /*name*/, const DifferenceEnds& /*ends*/,
                              RecordContent& /*difference*/) {}
  /// An archive record begins; its members and deleted members follow, then archiveEnds().
  virtual void archiveBegins(const std::string& /*archive*/) {}
  virtual void member(const std::string& /*name*/, RecordContent& /*content*/) {}
  /// A member to be made from its old content, after the archive's member records.
  virtual void memberDifference(const std::string& /*name*/, const DifferenceEnds& /*ends*/,
                                RecordContent& /*difference*/) {}
  /// The archive's member records (and member differences) have ended; its deleted-member
  /// names follow.
  virtual void membersEnd() {}
  virtual void deletedMember(const std::string& /*name*/) {}
  virtual void archiveEnds() {}
  virtual void deletion(const std::string& /*name*/) {}
};

/// Walks the whole payload from its first byte and requires that it ends on the last one.
/// Raises InstallAbort (reportUnknown) when the payload ends within a field or holds bytes
/// after the deletion section (reported only once every section has been visited); whatever
/// the reader's source or the visitor raises passes through.
void walkPayload(PayloadReader& reader, PayloadVisitor& visitor,
                 PayloadLayout layout = PayloadLayout::plain);

/// One section, for a reader already at its start; it leaves the reader at the next section.
/// Raises as walkPayload does.
void walkFileSection(PayloadReader& reader, PayloadVisitor& visitor);
void walkFileDifferenceSection(PayloadReader& reader, PayloadVisitor& visitor);
void walkArchiveSection(PayloadReader& reader, PayloadVisitor& visitor,
                        PayloadLayout layout = PayloadLayout::plain);
void walkDeletionSection(PayloadReader& reader, PayloadVisitor& visitor);

}  // namespace install
