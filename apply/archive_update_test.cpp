// Rebuilding archives that Info-ZIP and Python's zipfile made. Every rebuilt archive is checked
// by Python's zipfile and unzip: natively at once, after a Wine run by a host-side step.
#include "apply/archive_update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apply/member_compressor.h"
#include "package/payload_write.h"
#include "tests/support/archive_section.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using install::ArchiveEntry;
using install::MemberEntry;

const fs::path FIXTURES = fs::path(ARCHIVE_TEST_DIR) / "fixtures";
const fs::path RESULTS = fs::path(ARCHIVE_TEST_DIR) / "rebuilt";
constexpr bool HOST_CHECKS = ARCHIVE_HOST_CHECKS;


using testing_support::Outcome;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

/// True when the file can be opened for writing. On Windows that fails while our reader
/// (shared for reading only) or our writer (not shared) still holds it.
bool openableForWriting(const fs::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "r+b");
  if (!file) return false;
  std::fclose(file);
  return true;
}

/// Hands a rebuilt archive, its old archive and the record to the independent checker.
/// Natively the check runs now; after a Wine run the host step checks the folder.
void expectIndependentlyValid(const std::string& caseName, const fs::path& oldArchive,
                              const ArchiveEntry& record, const fs::path& rebuilt) {
  const fs::path folder = RESULTS / caseName;
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(oldArchive, folder / "old.zip");
  fs::copy_file(rebuilt, folder / "rebuilt.zip");
  std::ofstream manifest(folder / "manifest.txt", std::ios::binary);
  for (const MemberEntry& member : record.members) {
    manifest << "member " << hex(member.name) << ' ' << hex(member.content) << '\n';
  }
  for (const std::string& name : record.deletedMembers) manifest << "deleted " << hex(name) << '\n';
  manifest.close();
  ASSERT_TRUE(manifest) << "cannot write " << folder;
  if (!HOST_CHECKS) return;
  const std::string command = std::string(ARCHIVE_CHECKER) + " '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << caseName << ": see the checker's output above";
  fs::remove_all(folder);
}

class ArchiveUpdate : public testing::Test {
 protected:
  /// Copies a fixture to `where` ('/'-separated) in the test folder.
  static void place(const std::string& fixture, const fs::path& where) {
    if (where.has_parent_path()) fs::create_directories(where.parent_path());
    fs::copy_file(FIXTURES / fixture, where);
  }

  /// Runs the archive section of a payload holding `records`, and tells how it ended.
  Outcome rebuild(const std::vector<ArchiveEntry>& records) {
    install::PayloadDescription payload;
    payload.version = 3;
    payload.archives = records;
    payload.deletedFiles = {"after.txt"};
    loaded.emplace(install::serializePayload(payload), 7);
    reader().readU32();
    reader().readName();
    const Outcome outcome = testing_support::runArchiveSection(reader(), installation, staging);
    if (outcome == Outcome::rebuilt) {
      EXPECT_EQ(reader().readName(), "after.txt") << "the reader must stop at the deletion section";
    }
    return outcome;
  }

  testing_support::TestFolder folder;
  testing_support::TestInstallation installation;
  install::StagingList staging;
  std::optional<testing_support::PayloadInMemory> loaded;
  install::PayloadReader& reader() { return loaded->reader; }
};

// ---- Archives rebuilt -----------------------------------------------------------------------

struct RebuildCase {
  const char* name;
  const char* fixture;
  std::vector<MemberEntry> members;
  std::vector<std::string> deleted;
};

void PrintTo(const RebuildCase& c, std::ostream* out) { *out << c.name; }

class ArchiveRebuild : public ArchiveUpdate, public testing::WithParamInterface<RebuildCase> {};

TEST_P(ArchiveRebuild, MatchesTheOldArchiveAndThePayloadRecord) {
  const RebuildCase& c = GetParam();
  place(c.fixture, "data/pack.zip");
  const ArchiveEntry record{"Data\\Pack.zip", c.members, c.deleted};
  ASSERT_EQ(rebuild({record}), Outcome::rebuilt);
  EXPECT_EQ(staging, install::StagingList{"Data\\Pack.zip"});
  EXPECT_EQ(readFile("data/pack.zip"), readFile(FIXTURES / c.fixture)) << "old archive changed";
  EXPECT_TRUE(openableForWriting("data/pack.zip"));
  EXPECT_TRUE(openableForWriting("data/Pack.zip.updtmp"));
  expectIndependentlyValid(c.name, FIXTURES / c.fixture, record, "data/Pack.zip.updtmp");
}

const std::string TEXT = "replacement text\r\nwith two lines\r\n";
const std::string BINARY("\x00\x01\x02\xff\xfe\x00\x80payload", 15);

/// A member compressed in several chunks, joined into one stream: text and noise in turn.
std::string severalChunks() {
  std::string content;
  std::uint32_t noise = 1;
  while (content.size() < 2 * install::MemberCompressor::CHUNK_SIZE + 4321) {
    content += TEXT;
    for (int i = 0; i < 300; ++i) {
      noise = noise * 1103515245u + 12345u;
      content += static_cast<char>(noise >> 24);
    }
  }
  return content;
}

INSTANTIATE_TEST_SUITE_P(
    OldArchives, ArchiveRebuild,
    testing::Values(
        // Whole archive copied: stored, deflated at three levels, empty, capitals, extra
        // fields, Unix attributes and an archive comment from Info-ZIP.
        RebuildCase{"infozip_untouched", "infozip.zip", {}, {}},
        // A payload member replaces an old one by its lower-cased name; one with capitals
        // is added beside the old member of the same letters; a deleted name with capitals
        // deletes nothing.
        RebuildCase{"infozip_replaced_and_deleted",
                    "infozip.zip",
                    {{"readme.txt", TEXT}, {"Fast.dat", BINARY}, {"New/Added.TXT", TEXT}},
                    {"data/map.dat", "Max.dat"}},
        // Data descriptors from both tools; Info-ZIP streams with Zip64 local records.
        RebuildCase{"infozip_streamed", "infozip_streamed.zip", {}, {}},
        RebuildCase{"python_descriptors", "python_descriptors.zip", {{"stream/c.txt", ""}}, {}},
        // Member comments, a foreign extra field, every level-bit pattern, a folder entry,
        // duplicate names (both copied) and an archive comment.
        RebuildCase{"python_untouched", "python.zip", {}, {}},
        // Both duplicates fall to one deleted name; a size-0 payload member.
        RebuildCase{"python_duplicates_deleted",
                    "python.zip",
                    {{"zero size.txt", ""}},
                    {"dup.txt", "levels/bits4.txt"}},
        RebuildCase{"empty_old_archive", "empty.zip", {{"a.txt", TEXT}, {"b\\c.bin", BINARY}}, {}},
        RebuildCase{"empty_stays_empty", "empty.zip", {}, {}},
        RebuildCase{"member_of_several_chunks", "empty.zip", {{"big.dat", severalChunks()}}, {}},
        // Zip64 records for sizes that fit 32 bits: copied as plain members.
        RebuildCase{"zip64_small_sizes", "zip64_small.zip", {}, {}},
        // Names of 255 to 351 bytes, copied whole; the one of exactly 256 bytes is deleted.
        RebuildCase{"long_names", "long_names.zip", {}, {std::string(256, 'm')}},
        // A stored name that holds a 0x00 byte ends there, for the payload member that
        // replaces it as for the survivor copied under it.
        RebuildCase{"names_ending_at_a_nul", "nul_in_names.zip", {{"readme.txt", TEXT}}, {}},
        // Sizes of 0xFFFFFFFF with the real ones in a Zip64 extra field.
        RebuildCase{"zip64_size_markers", "zip64_markers.zip", {{"plain.txt", TEXT}}, {}},
        // More than 65,535 members: the rebuilt archive needs a Zip64 end record too.
        RebuildCase{"more_members_than_16_bits_count",
                    "members_65536.zip",
                    {{"m/added", TEXT}},
                    {"m/00000"}},
        // Encrypted survivors read with their password as before: Info-ZIP's with a data
        // descriptor, crafted ones checked by the CRC's or by the time's high byte.
        RebuildCase{"encrypted_infozip_survivors", "encrypted_infozip.zip",
                    {{"plain.txt", TEXT}}, {}},
        RebuildCase{"encrypted_crafted_survivors", "encrypted_crafted.zip", {},
                    {"between.txt"}},
        // A name flagged as UTF-8 keeps its multi-byte sequences; others are lowered as the
        // system's code page lowers them.
        RebuildCase{"names_beyond_ascii", "names_beyond_ascii.zip", {{"added.txt", TEXT}}, {}},
        RebuildCase{"few_thousand_members",
                    "many.zip",
                    {{"folder1/item0001.dat", TEXT}},
                    {"folder2/item0002.dat", "Folder0/Item0000.dat", "folder0/item0003.dat"}}),
    [](const testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.name); });

TEST_F(ArchiveUpdate, RebuildsEveryRecordInTurnAndListsEachArchive) {
  place("python.zip", "first.zip");
  place("infozip.zip", "sub/Second.zip");
  const ArchiveEntry first{"first.zip", {{"added.txt", TEXT}}, {"keep.txt"}};
  const ArchiveEntry second{"SUB\\second.zip", {}, {"readme.txt"}};
  ASSERT_EQ(rebuild({first, second}), Outcome::rebuilt);
  EXPECT_EQ(staging, (install::StagingList{"first.zip", "SUB\\second.zip"}));
  expectIndependentlyValid("two_records_first", FIXTURES / "python.zip", first,
                           "first.zip.updtmp");
  expectIndependentlyValid("two_records_second", FIXTURES / "infozip.zip", second,
                           "sub/second.zip.updtmp");
}

// ---- Records that fail ----------------------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* fixture;  // null: no archive of that name
  std::vector<MemberEntry> members;
  Outcome expected;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ArchiveFailure : public ArchiveUpdate, public testing::WithParamInterface<FailureCase> {};

TEST_P(ArchiveFailure, ClosesBothArchivesAndLeavesOnlyWhatTheDiscardRemoves) {
  const FailureCase& c = GetParam();
  if (c.fixture) place(c.fixture, "pack.zip");
  const auto before = testing_support::snapshot(folder.path());

  EXPECT_EQ(rebuild({ArchiveEntry{"pack.zip", c.members, {}}}), c.expected);
  EXPECT_EQ(staging, install::StagingList{"pack.zip"});
  if (c.fixture) {
    EXPECT_TRUE(openableForWriting("pack.zip"));
  }
  if (fs::exists("pack.zip.updtmp")) {
    EXPECT_TRUE(openableForWriting("pack.zip.updtmp"));
  }

  install::discardStaging(staging);
  EXPECT_EQ(testing_support::snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    OldArchives, ArchiveFailure,
    testing::Values(
        FailureCase{"missing_archive", nullptr, {}, Outcome::unknownError},
        FailureCase{"not_an_archive", "not_a_zip.zip", {}, Outcome::unknownError},
        FailureCase{"no_end_record", "damaged_no_end.zip", {}, Outcome::unknownError},
        // The walk must not take a damaged entry, or a short count, for the end.
        FailureCase{"damaged_second_entry", "damaged_second_entry.zip", {{"a", "b"}},
                    Outcome::unknownError},
        FailureCase{"more_entries_declared", "damaged_count.zip", {}, Outcome::unknownError},
        FailureCase{"fewer_entries_declared", "damaged_fewer_declared.zip", {},
                    Outcome::unknownError},
        // A member that cannot be opened or read whole is not copied at all.
        FailureCase{"damaged_local_header", "damaged_second_local.zip", {},
                    Outcome::unknownError},
        FailureCase{"member_past_the_end", "damaged_short_member.zip", {},
                    Outcome::unknownError},
        // Refused from its sizes, before a copy buffer of almost 4 GiB is asked for.
        FailureCase{"member_larger_than_its_archive", "damaged_huge_member.zip", {},
                    Outcome::unknownError},
        // Its sizes would be truncated to 32 bits.
        FailureCase{"member_needs_zip64", "zip64_big.zip", {}, Outcome::unknownError},
        // The writer takes stored and deflated members only: any other method is a write
        // error, whether or not the reader could open the member raw.
        // Strong encryption's records cannot be carried over readably by a raw copy.
        FailureCase{"strongly_encrypted_member", "strong_encrypted.zip", {},
                    Outcome::unknownError},
        FailureCase{"bzip2_member", "bzip2.zip", {}, Outcome::writeError},
        FailureCase{"lzma_member", "lzma.zip", {}, Outcome::writeError}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- Old member names, as the package report counts them ------------------------------------

struct NamesCase {
  const char* name;
  const char* fixture;  // null: no archive of that name
  std::optional<std::vector<std::string>> names;
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

class OldMemberNames : public ArchiveUpdate, public testing::WithParamInterface<NamesCase> {};

// The names the rebuild matches the payload's against, so that a report counts what the
// rebuild will replace, remove and keep; nothing exactly where the rebuild refuses.
TEST_P(OldMemberNames, AreTheRebuildsOwnAndNothingWhereItRefuses) {
  const NamesCase& c = GetParam();
  if (c.fixture) place(c.fixture, "pack.zip");
  EXPECT_EQ(install::oldMemberNames("pack.zip", installation.zipFileFuncs), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    OldArchives, OldMemberNames,
    testing::Values(
        // Cut at the 0x00 byte and lower-cased: "Readme.txt\0old" is matched as readme.txt.
        NamesCase{"cut_at_a_nul", "nul_in_names.zip", {{"readme.txt", "keep.txt"}}},
        NamesCase{"three_in_directory_order", "three.zip", {{"one.txt", "two.txt", "three.txt"}}},
        // minizip cannot open it, the rebuild can: it has no members.
        NamesCase{"without_members", "empty.zip", std::vector<std::string>{}},
        NamesCase{"missing_archive", nullptr, std::nullopt},
        NamesCase{"not_an_archive", "not_a_zip.zip", std::nullopt},
        NamesCase{"damaged_second_entry", "damaged_second_entry.zip", std::nullopt},
        NamesCase{"fewer_entries_declared", "damaged_fewer_declared.zip", std::nullopt}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// ---- Cancellation ---------------------------------------------------------------------------

struct CancelCase {
  const char* name;
  const char* fixture;
  std::vector<MemberEntry> members;
  Outcome expected;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class ArchiveCancel : public ArchiveUpdate, public testing::WithParamInterface<CancelCase> {};

TEST_P(ArchiveCancel, IsTestedBeforeEachPayloadMemberAndEachOldMemberOnly) {
  const CancelCase& c = GetParam();
  place(c.fixture, "pack.zip");
  const auto before = testing_support::snapshot(folder.path());
  installation.flags.cancelRequested = true;

  EXPECT_EQ(rebuild({ArchiveEntry{"pack.zip", c.members, {}}}), c.expected);
  EXPECT_EQ(staging, install::StagingList{"pack.zip"});
  ASSERT_TRUE(fs::exists("pack.zip.updtmp"));
  EXPECT_TRUE(openableForWriting("pack.zip"));
  EXPECT_TRUE(openableForWriting("pack.zip.updtmp"));
  if (c.expected == Outcome::cancelled) {
    install::discardStaging(staging);
    EXPECT_EQ(testing_support::snapshot(folder.path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, ArchiveCancel,
    testing::Values(CancelCase{"at_a_payload_member", "python.zip", {{"new.txt", TEXT}},
                               Outcome::cancelled},
                    CancelCase{"at_an_old_member", "python.zip", {}, Outcome::cancelled},
                    // Neither kind of member: no point is passed, the record completes.
                    CancelCase{"no_member_at_all", "empty.zip", {}, Outcome::rebuilt}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

}  // namespace
