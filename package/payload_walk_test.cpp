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
  void wholeFile(const std::string& file, RecordContent& content) override {
    log += " | file " + file;
    record(content);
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

  Reading reading_;
};

struct WalkCase {
  const char* what;
  std::string payload;
  std::string log;  ///< when each content is read whole
  bool refused;     ///< with InstallAbort (reported), after the log's callbacks
};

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
};

/// The walk's log and whether it was refused, with the payload in pieces of `pieceSize`.
std::pair<std::string, bool> walk(const std::string& payload, std::uint32_t pieceSize,
                                  Reading reading, std::uint32_t* position = nullptr) {
  install::MemoryPayloadSource source(payload, pieceSize);
  PayloadReader reader(source);
  Recorder recorder(reading);
  bool refused = false;
  try {
    install::walkPayload(reader, recorder);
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
    const auto [log, refused] = walk(c.payload, pieceSize, Reading::all, &position);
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
