// The payload walk: which callbacks a payload brings, in which order, wherever the source's
// pieces end; what a visitor leaves unread is skipped; a payload that does not end on its
// last byte is refused after what could be visited was.
#include "package/payload_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "package/install_signals.h"
#include "package/payload_source.h"
#include "tests/support/test_names.h"

namespace {

using install::ByteView;
using install::PayloadReader;
using install::RecordContent;

std::string u32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

/// A name as the payload holds it, with its 0x00.
std::string name(const std::string& text) { return text + std::string(1, '\0'); }

const std::string END(1, '\0');  // the empty name that ends a list

/// How much of each record's content the recorder reads before it returns.
enum class Reading { all, none, twoBytes };

/// Writes every callback into one line, contents as far as they were read.
class Recorder final : public install::PayloadVisitor {
 public:
  explicit Recorder(Reading reading) : reading_(reading) {}

  void version(std::uint32_t version) override { log += "version " + std::to_string(version); }
  void sourceVersion(std::uint32_t version) override { log += " from " + std::to_string(version); }
  void wholeFile(const std::string& file, RecordContent& content) override {
    log += " | file " + file;
    record(content);
  }
  void fileDifference(const std::string& file, const install::DifferenceEnds& ends,
                      RecordContent& difference) override {
    log += " | file difference " + file + ends_(ends);
    record(difference);
  }
  void memberDifference(const std::string& member, const install::DifferenceEnds& ends,
                        RecordContent& difference) override {
    log += " | member difference " + member + ends_(ends);
    record(difference);
  }
  void archiveBegins(const std::string& archive) override { log += " | archive " + archive; }
  void member(const std::string& member, RecordContent& content) override {
    log += " | member " + member;
    record(content);
  }
  void membersEnd() override { log += " | members end"; }
  void deletedMember(const std::string& member) override { log += " | drop " + member; }
  void archiveEnds() override { log += " | archive end"; }
  void deletion(const std::string& file) override { log += " | delete " + file; }

  std::string log;

 private:
  void record(RecordContent& content) {
    if (reading_ == Reading::none) return;
    const std::uint32_t size = content.size();
    std::string bytes;
    content.read(reading_ == Reading::all ? size : 2, [&bytes](ByteView piece) {
      EXPECT_GT(piece.size, 0u);
      bytes.append(reinterpret_cast<const char*>(piece.data), piece.size);
    });
    log += " " + std::to_string(size) + " [" + bytes + "]";
  }

  /// " 3:AA..>4:BB..": both sizes and the first byte of each digest.
  static std::string ends_(const install::DifferenceEnds& ends) {
    return " " + std::to_string(ends.sourceSize) + ":" + std::to_string(ends.sourceDigest[0]) +
           ">" + std::to_string(ends.resultSize) + ":" + std::to_string(ends.resultDigest[0]);
  }

  Reading reading_;
};

struct WalkCase {
  const char* what;
  std::string payload;
  std::string log;  ///< when each content is read whole
  bool refused;     ///< with InstallAbort (reported), after the log's callbacks
  install::PayloadLayout layout = install::PayloadLayout::plain;
};

/// A difference record's fields after its name: the sizes, digests whose bytes are all
/// `sourceMark` and `resultMark`, and the difference.
std::string differenceFields(std::uint32_t sourceSize, char sourceMark, std::uint32_t resultSize,
                             char resultMark, const std::string& difference) {
  return u32(sourceSize) + std::string(20, sourceMark) + u32(resultSize) +
         std::string(20, resultMark) + u32(static_cast<std::uint32_t>(difference.size())) + difference;
}

constexpr auto WITH_DIFFERENCES = install::PayloadLayout::withDifferences;

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.what; }

const std::string SMALLEST = u32(7) + END + END + END;

const WalkCase CASES[] = {
    {"the smallest payload", SMALLEST, "version 7", false},
    {"every kind of record",
     u32(15) + name("a\\b.txt") + u32(5) + "hello" + name("empty") + u32(0) + END +
         name("x.zip") + name("m1") + u32(3) + "abc" + END + name("gone") + name("old") + END +
         name("y.zip") + END + END + END + name("d1") + name("\xC4\xE9.txt") + END,
     "version 15 | file a\\b.txt 5 [hello] | file empty 0 [] | archive x.zip | member m1 3 [abc]"
     " | members end | drop gone | drop old | archive end | archive y.zip | members end"
     " | archive end | delete d1 | delete \xC4\xE9.txt",
     false},
    {"a size field at an odd offset", u32(1) + name("abc") + u32(2) + "xy" + END + END + END,
     "version 1 | file abc 2 [xy]", false},
    {"a spare byte after the deletion section", SMALLEST + END, "version 7", true},
    {"a version cut short", u32(7).substr(0, 3), "", true},
    {"a name without its 0x00", u32(7) + "abc", "version 7", true},
    // The visitor has its name before the size is read: it may act on the record first.
    {"a size field cut short", u32(7) + name("a") + u32(9).substr(0, 2), "version 7 | file a",
     true},
    {"a content shorter than its size", u32(7) + name("a") + u32(9) + "abc",
     "version 7 | file a", true},
    {"an archive record without its deleted-member list", u32(7) + END + name("x.zip") + END,
     "version 7 | archive x.zip | members end", true},
    {"a deletion section without its end", u32(7) + END + END + name("d1"),
     "version 7 | delete d1", true},
    {"every kind of record with differences",
     u32(16) + u32(15) + name("a.txt") + u32(1) + "A" + END + name("z.exe") +
         differenceFields(3, 1, 4, 2, "diff") + END + name("x.zip") + name("m1") + u32(1) + "M" +
         END + name("m2") + differenceFields(0, 3, 9, 4, "") + END + name("gone") + END + END +
         name("d1") + END,
     "version 16 from 15 | file a.txt 1 [A] | file difference z.exe 3:1>4:2 4 [diff]"
     " | archive x.zip | member m1 1 [M] | member difference m2 0:3>9:4 0 [] | members end"
     " | drop gone | archive end | delete d1",
     false, WITH_DIFFERENCES},
    {"the smallest payload with differences", u32(2) + u32(1) + END + END + END + END,
     "version 2 from 1", false, WITH_DIFFERENCES},
    // Read as laid out with differences, today's smallest payload lacks a section.
    {"a plain payload read with differences", SMALLEST, "version 7", true,
     WITH_DIFFERENCES},
    {"a difference record cut within a digest",
     u32(2) + u32(1) + END + name("z.exe") + u32(3) + std::string(7, 1), "version 2 from 1", true,
     WITH_DIFFERENCES},
    {"a difference shorter than its size",
     u32(2) + u32(1) + END + name("z.exe") + differenceFields(3, 1, 4, 2, "").substr(0, 48) +
         u32(9) + "ab",
     "version 2 from 1 | file difference z.exe 3:1>4:2", true, WITH_DIFFERENCES},
};

/// The walk's log and whether it was refused, with the payload in pieces of `pieceSize`.
std::pair<std::string, bool> walk(const std::string& payload, std::uint32_t pieceSize,
                                  Reading reading, std::uint32_t* position = nullptr,
                                  install::PayloadLayout layout = install::PayloadLayout::plain) {
  install::MemoryPayloadSource source(payload, pieceSize);
  PayloadReader reader(source);
  Recorder recorder(reading);
  bool refused = false;
  try {
    install::walkPayload(reader, recorder, layout);
  } catch (const install::InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
    refused = true;
  }
  if (position) *position = reader.position();
  return {recorder.log, refused};
}

class PayloadWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(PayloadWalk, VisitsInPayloadOrderWhereverThePiecesEnd) {
  const WalkCase& c = GetParam();
  for (const std::uint32_t pieceSize : {1u, 2u, 3u, 5u, 0xFFFFFFFFu}) {
    std::uint32_t position = 0;
    const auto [log, refused] = walk(c.payload, pieceSize, Reading::all, &position, c.layout);
    EXPECT_EQ(log, c.log) << "pieces of " << pieceSize;
    EXPECT_EQ(refused, c.refused) << "pieces of " << pieceSize;
    if (!c.refused) {
      EXPECT_EQ(position, c.payload.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadWalk, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                           return testing_support::caseName(info.param.what);
                         });

// A visitor that reads none or only part of a record's content still meets the next record
// at its start: the walk skips the rest.
TEST(PayloadWalkSkips, WhatTheVisitorLeavesUnread) {
  const std::string payload = u32(2) + name("a") + u32(4) + "abcd" + END + name("x.zip") +
                              name("m") + u32(3) + "xyz" + END + END + END + name("d") + END;
  for (const std::uint32_t pieceSize : {1u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(walk(payload, pieceSize, Reading::twoBytes),
              std::make_pair(std::string("version 2 | file a 4 [ab] | archive x.zip | member m 3 "
                                         "[xy] | members end | archive end | delete d"),
                             false));
    EXPECT_EQ(walk(payload, pieceSize, Reading::none),
              std::make_pair(std::string("version 2 | file a | archive x.zip | member m"
                                         " | members end | archive end | delete d"),
                             false));
  }
}

}  // namespace
