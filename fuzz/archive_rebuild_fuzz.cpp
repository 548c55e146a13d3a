// The archive rebuild on a fuzzed old archive, in the RAM folder: a refusal is one of the
// documented signals, and a rebuilt archive reopens and follows the rules of the independent
// checker, tests/archive/check_rebuilt.py.
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apply/payload_staging.h"
#include "apply/staging.h"
#include "fuzz/fuzz_support.h"
#include "package/messages.h"
#include "package/payload_source.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "tests/support/message_texts.h"

namespace {

using fuzz::Outcome;
using fuzz::require;

/// The payload record that every input is rebuilt with (a member that replaces an old one, a
/// member whose capitals match nothing, two deleted names), and the payload that carries it;
/// a deletion section follows, to show where the rebuild left the reader.
struct Rebuild {
  std::string oldArchive;
  install::ArchiveEntry record;
  std::string payload;
};

const Rebuild& rebuild() {
  static const Rebuild made = [] {
    Rebuild rebuild;
    rebuild.oldArchive = fuzz::ramFolder() + "/old.zip";
    rebuild.record = {rebuild.oldArchive,
                      {{"readme.txt", "patched readme\n"}, {"Notes.TXT", ""}},
                      {"gone.txt", "data/old.dds"}};
    install::PayloadDescription payload;
    payload.archives = {rebuild.record};
    payload.deletedFiles = {"after.txt"};
    rebuild.payload = install::serializePayload(payload);
    return rebuild;
  }();
  return made;
}

/// A member as minizip reads the directory, with its stored bytes where they can be read.
struct Member {
  std::string name;  ///< up to its first NUL, as Python's zipfile reads it
  unz_file_info64 info{};
  std::optional<std::string> stored;
};

struct Archive {
  std::vector<Member> members;
  bool endsCleanly = false;  ///< the walk ended at the end of the list, not at a damaged entry
  uLong commentSize = 0;
};

std::optional<std::string> readStored(unzFile zip, const unz_file_info64& info,
                                      std::uint64_t fileSize) {
  // A damaged size must not cost more than the archive holds.
  if (info.compressed_size > fileSize) return std::nullopt;
  if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) return std::nullopt;
  std::string stored(info.compressed_size, '\0');
  const int got = stored.empty() ? 0
                                 : unzReadCurrentFile(zip, stored.data(),
                                                      static_cast<unsigned>(stored.size()));
  const bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
  if (got < 0 || static_cast<std::size_t>(got) != stored.size() || !closed) return std::nullopt;
  return stored;
}

/// The archive's members in directory order; nothing when minizip cannot open it.
std::optional<Archive> readArchive(const std::string& path, std::uint64_t fileSize) {
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return std::nullopt;
  Archive archive;
  unz_global_info64 global{};
  int move = unzGetGlobalInfo64(zip, &global);
  archive.commentSize = global.size_comment;
  if (move == UNZ_OK) move = unzGoToFirstFile(zip);
  std::vector<char> name(0x10000);  // the longest name a directory entry can give
  for (; move == UNZ_OK; move = unzGoToNextFile(zip)) {
    Member member;
    move = unzGetCurrentFileInfo64(zip, &member.info, name.data(), name.size(), nullptr, 0,
                                   nullptr, 0);
    if (move != UNZ_OK) break;
    member.name.assign(name.data(), std::min<std::size_t>(member.info.size_filename, name.size()));
    member.name.resize(std::min(member.name.find('\0'), member.name.size()));
    member.stored = readStored(zip, member.info, fileSize);
    archive.members.push_back(std::move(member));
  }
  archive.endsCleanly = move == UNZ_END_OF_LIST_OF_FILE;
  unzClose(zip);
  return archive;
}

std::string lowerAscii(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

/// The content of a raw deflate stream that holds `size` bytes and nothing after them.
std::optional<std::string> inflateRaw(const std::string& stored, std::size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string content(size + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  stream.next_out = reinterpret_cast<Bytef*>(content.data());
  stream.avail_out = static_cast<uInt>(content.size());
  const bool ended = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_in == 0;
  content.resize(content.size() - stream.avail_out);
  inflateEnd(&stream);
  if (!ended) return std::nullopt;
  return content;
}

/// One entry that the rebuilt archive must hold: a payload member or a surviving old one.
struct Expected {
  std::string name;
  const install::MemberEntry* payloadMember;
  const Member* oldMember;
};

/// The flag bits beyond the level bits that a raw copy keeps: an encrypted member's, with its
/// data descriptor, so that its password check reads as before, and the UTF-8 name flag.
uLong copiedFlags(uLong flag) {
  uLong kept = flag & (0x1 | 0x800);
  if (flag & 0x1) kept |= flag & 0x8;
  return kept;
}

void checkPayloadMember(const Member& got, const install::MemberEntry& want) {
  require((got.info.flag & ~6ul) == 0, "a payload member has flag bits beyond the level bits");
  require(got.info.compression_method == Z_DEFLATED && (got.info.flag & 6) == 2 &&
              got.info.dosDate == 0 && (got.info.internal_fa & ~1ul) == 0,
          "a payload member is not deflated at level 9 without a date and attributes");
  require(got.stored && inflateRaw(*got.stored, want.content.size()) == want.content,
          "a payload member is not one raw deflate stream of its content");
  require(got.info.uncompressed_size == want.content.size() &&
              got.info.crc == crc32(0, reinterpret_cast<const Bytef*>(want.content.data()),
                                    static_cast<uInt>(want.content.size())),
          "a payload member's CRC-32 or size differs from its content");
}

void checkCopiedMember(const Member& got, const Member& old) {
  require(got.info.compression_method == old.info.compression_method &&
              (got.info.flag & 6) == (old.info.flag & 6) && got.info.dosDate == old.info.dosDate,
          "a surviving member's method, option bits or date differ");
  require(got.info.crc == old.info.crc && got.info.compressed_size == old.info.compressed_size &&
              got.info.uncompressed_size == old.info.uncompressed_size,
          "a surviving member's CRC-32 or sizes differ");
  require((got.info.flag & ~6ul) == copiedFlags(old.info.flag),
          "a surviving member's flag bits beyond the level bits are not the ones a copy keeps");
  require(got.info.internal_fa == 0, "a surviving member keeps internal attributes");
  require(old.stored && got.stored == old.stored, "a surviving member's stored bytes differ");
}

/// The checker's rules: the payload's members first, in order, deflated, with their contents;
/// then the old members that survive, in directory order, under their lower-cased names,
/// with their stored bytes, method, option bits, CRC-32, sizes and date; no extra field,
/// comment or attribute anywhere.
void checkRebuilt(const std::string& rebuiltPath, std::uint64_t oldSize) {
  const Rebuild& rebuild = ::rebuild();
  // minizip opens no archive without members; such an old archive has nothing to survive.
  const std::optional<Archive> old = readArchive(rebuild.oldArchive, oldSize);
  std::vector<std::string> skip = rebuild.record.deletedMembers;
  std::vector<Expected> expected;
  for (const install::MemberEntry& member : rebuild.record.members) {
    expected.push_back({member.name, &member, nullptr});
    skip.push_back(member.name);
  }
  if (old) {
    for (const Member& member : old->members) {
      const std::string name = lowerAscii(member.name);
      if (std::find(skip.begin(), skip.end(), name) == skip.end()) {
        expected.push_back({name, nullptr, &member});
      }
    }
  }

  const std::optional<Archive> rebuilt = readArchive(rebuiltPath, UINT64_MAX);
  require(rebuilt && rebuilt->endsCleanly, "the rebuilt archive does not reopen whole");
  require(rebuilt->commentSize == 0, "the rebuilt archive has a comment");
  require(rebuilt->members.size() == expected.size(),
          "the rebuilt archive has members missing or extra");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Member& got = rebuilt->members[i];
    require(got.name == expected[i].name, "a member of the rebuilt archive is out of place");
    require(got.info.size_file_extra == 0 && got.info.size_file_comment == 0,
            "a member keeps an extra field or a comment");
    require(got.info.external_fa == 0, "a member has external attributes");
    if (expected[i].payloadMember) {
      checkPayloadMember(got, *expected[i].payloadMember);
    } else {
      checkCopiedMember(got, *expected[i].oldMember);
    }
  }
}

}  // namespace

/// The installation every input is rebuilt in: the installer's texts and file functions.
testing_support::TestInstallation& installation() {
  static testing_support::TestInstallation made;
  return made;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installation();
  rebuild();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Rebuild& rebuild = ::rebuild();
  fuzz::writeWholeFile(rebuild.oldArchive, data, size);

  install::MemoryPayloadSource source(rebuild.payload);
  install::PayloadReader reader(source);
  reader.readU32();
  reader.readName();  // the empty file section
  install::StagingList staging;
  const Outcome outcome = fuzz::outcomeOf([&] {
    install::PayloadStaging archives(installation(), staging);
    install::walkArchiveSection(reader, archives);
  });
  require(outcome.kind == Outcome::completed || outcome.kind == Outcome::abortReported ||
              (outcome.kind == Outcome::error &&
               outcome.text == installation().messages.text(install::MSG_WRITE_ERROR)),
          "the rebuild ended with a signal other than InstallAbort (reported) or MSG_WRITE_ERROR");
  if (outcome.kind == Outcome::completed) {
    install::StagingList none;
    install::PayloadStaging rest(installation(), none);
    const Outcome restOutcome = fuzz::outcomeOf([&] {
      install::walkDeletionSection(reader, rest);
      reader.expectEnd();
    });
    require(restOutcome.kind == Outcome::completed &&
                rest.deletions() == install::DeletionList{"after.txt"},
            "the rebuild did not leave the reader at the deletion section");
    checkRebuilt(install::stagingName(rebuild.oldArchive), size);
  }
  install::discardStaging(staging);
  return 0;
}
