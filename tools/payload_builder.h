// Lays out a payload from its description: the version, the file section, the archive section
// and the deletion section, each list ended by an empty name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FileEntry {
  std::string name;     ///< path relative to the game folder, backslash-separated
  std::string content;  ///< the file's complete new content
};

struct MemberEntry {
  std::string name;     ///< entry name inside the archive, as it is to be stored
  std::string content;  ///< uncompressed data
};

struct ArchiveEntry {
  std::string name;  ///< path of an existing archive
  std::vector<MemberEntry> members;
  std::vector<std::string> deletedMembers;
};

struct PayloadDescription {
  std::uint32_t version = 0;
  std::vector<FileEntry> files;
  std::vector<ArchiveEntry> archives;
  std::vector<std::string> deletedFiles;
};

/// The bytes of one whole-file record as the file section holds it.
std::string serializeFileRecord(const FileEntry& file);

/// The bytes of one archive record as the archive section holds it.
std::string serializeArchiveRecord(const ArchiveEntry& archive);

/// The payload's bytes, as serializePayload gives them, each content released from `payload`
/// once copied, so that the two are never held whole at once. Names and the order stay.
std::string takePayload(PayloadDescription& payload);

/// The payload's bytes. Names must be non-empty and hold no 0x00 byte; contents fit 32 bits.
std::string serializePayload(const PayloadDescription& payload);

}  // namespace tools
