// The payload's writing direction, beside its reading (payload_walk.h holds the layout): the
// version, the file section, the archive section and the deletion section, each list ended by
// the empty name. Contents are held in memory (PayloadDescription) or read from their sources
// while the payload is written, record by record and piece by piece (SourcedPayload), so that
// a payload of any size is never held. The patch author's tools and the tests write payloads;
// the installer itself only reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package/byte_sink.h"
#include "package/sha1/sha1.h"

namespace install {

/// A content that the payload reads from elsewhere (a file, an archive member) when it is
/// written, instead of holding it.
struct ContentSource {
  std::uint64_t size = 0;
  /// Hands the content to the sink in order, in pieces: `size` bytes. Raises what reading the
  /// source raises.
  std::function<void(const ByteSink&)> read;
};

/// What a difference needs and what it makes: the content it applies to (the player's copy as
/// the patch expects it) and the content it gives, each by size and SHA-1.
struct DifferenceEnds {
  std::uint32_t sourceSize = 0;
  Sha1Digest sourceDigest{};
  std::uint32_t resultSize = 0;
  Sha1Digest resultDigest{};
};

/// A file or member carried as the difference from its old content (difference_format.h).
template <class Content>
struct DifferenceRecord {
  std::string name;
  DifferenceEnds ends;
  Content difference;  ///< the difference's bytes
};

template <class Content>
struct FileRecord {
  std::string name;  ///< path relative to the game folder, backslash-separated
  Content content;   ///< the file's complete new content
};

template <class Content>
struct MemberRecord {
  std::string name;  ///< entry name inside the archive, as it is to be stored
  Content content;   ///< uncompressed data
};

template <class Content>
struct ArchiveRecord {
  std::string name;  ///< path of an existing archive
  std::vector<MemberRecord<Content>> members;
  std::vector<std::string> deletedMembers;
  /// Members made from their old content; only in a payload laid out with differences.
  std::vector<DifferenceRecord<Content>> memberDifferences = {};
};

template <class Content>
struct PayloadRecords {
  std::uint32_t version = 0;
  std::vector<FileRecord<Content>> files;
  std::vector<ArchiveRecord<Content>> archives;
  std::vector<std::string> deletedFiles;
  /// Laid out with differences (payload_walk.h), which the package header then announces.
  /// Without, the payload has exactly the layout that readers without differences know.
  bool withDifferences = false;
  /// The version the patch updates, carried with differences only, for the player who holds
  /// another.
  std::uint32_t sourceVersion = 0;
  /// Files made from their old content; only in a payload laid out with differences.
  std::vector<DifferenceRecord<Content>> fileDifferences = {};
};

/// Contents held in memory: the manifest's and the tests' payloads.
using FileEntry = FileRecord<std::string>;
using MemberEntry = MemberRecord<std::string>;
using ArchiveEntry = ArchiveRecord<std::string>;
using DifferenceEntry = DifferenceRecord<std::string>;
using PayloadDescription = PayloadRecords<std::string>;

/// Contents read from their sources as the payload is written: make_patch's plan.
using SourcedFile = FileRecord<ContentSource>;
using SourcedMember = MemberRecord<ContentSource>;
using SourcedDifference = DifferenceRecord<ContentSource>;
using SourcedArchive = ArchiveRecord<ContentSource>;
using SourcedPayload = PayloadRecords<ContentSource>;

/// Raised when a content source hands over another number of bytes than its size says, or a
/// payload laid out without differences is given one.
struct PayloadLayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Payload bytes of a whole-file record whose content has `contentSize` bytes.
std::uint64_t fileRecordSize(const std::string& name, std::uint64_t contentSize);

/// Payload bytes of a difference record whose difference has `differenceSize` bytes.
std::uint64_t differenceRecordSize(const std::string& name, std::uint64_t differenceSize);

/// Payload bytes of an archive record (laid out with differences when `withDifferences`).
std::uint64_t archiveRecordSize(const ArchiveEntry& archive, bool withDifferences = false);
std::uint64_t archiveRecordSize(const SourcedArchive& archive, bool withDifferences = false);

/// Payload bytes of the whole payload.
std::uint64_t payloadSize(const PayloadDescription& payload);
std::uint64_t payloadSize(const SourcedPayload& payload);

/// Hands the content to `sink`. Raises PayloadLayoutError when a source gives another number
/// of bytes than its size, and what reading it raises.
void writeContent(const std::string& content, const ByteSink& sink);
void writeContent(const ContentSource& content, const ByteSink& sink);

/// Hands one whole-file record to `sink`, raising as writeContent does.
void writeFileRecord(const FileEntry& file, const ByteSink& sink);
void writeFileRecord(const SourcedFile& file, const ByteSink& sink);

/// Hands one difference record to `sink`, raising as writeContent does.
void writeDifferenceRecord(const DifferenceEntry& difference, const ByteSink& sink);
void writeDifferenceRecord(const SourcedDifference& difference, const ByteSink& sink);

/// Hands one archive record to `sink` (laid out with differences when `withDifferences`),
/// raising as writeContent does, and PayloadLayoutError for member differences without.
void writeArchiveRecord(const ArchiveEntry& archive, const ByteSink& sink, bool withDifferences = false);
void writeArchiveRecord(const SourcedArchive& archive, const ByteSink& sink, bool withDifferences = false);

/// Hands the whole payload to `sink`, record by record, each content in the pieces its source
/// gives. Names must be non-empty and hold no 0x00 byte; contents fit 32 bits. Raises as
/// writeContent does, and PayloadLayoutError when a payload laid out without differences
/// holds one.
void writePayload(const PayloadDescription& payload, const ByteSink& sink);
void writePayload(const SourcedPayload& payload, const ByteSink& sink);

/// The bytes of one whole-file record as the file section holds it.
std::string serializeFileRecord(const FileEntry& file);

/// The bytes of one archive record as the archive section holds it.
std::string serializeArchiveRecord(const ArchiveEntry& archive, bool withDifferences = false);

/// The payload's bytes.
std::string serializePayload(const PayloadDescription& payload);

}  // namespace install
