// The payload reader: reads in order, across the source's pieces wherever they end, hands
// contents on in place, and never reads past the payload's end.
#include "package/payload_reader.h"

#include <gtest/gtest.h>

#include "package/install_signals.h"
#include "package/payload_write.h"
#include "tests/support/test_folder.h"

namespace {

using install::ByteView;
using install::InstallAbort;
using install::PayloadReader;
using testing_support::PayloadInMemory;

/// The block's pieces, checked to be non-empty, joined.
std::string readWholeBlock(PayloadReader& reader, std::uint32_t size) {
  // Gathers copies, since a piece is valid only during its call.
  std::string joined;
  reader.readBlock(size, [&joined](ByteView piece) {
    EXPECT_GT(piece.size, 0u);
    joined.append(reinterpret_cast<const char*>(piece.data), piece.size);
  });
  return joined;
}

TEST(PayloadReader, WalksTheSmallestPayloadToItsLastByte) {
  // The length is given because the literal holds zero bytes: 4 for the number 15, then three
  // empty names of 1 byte each, 7 in all.
  PayloadInMemory payload(std::string("\x0f\x00\x00\x00\x00\x00\x00", 7));
  PayloadReader& reader = payload.reader;
  EXPECT_EQ(reader.readU32(), 15u);
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.position(), 7u);
  EXPECT_NO_THROW(reader.expectEnd());

  PayloadInMemory spare(std::string("\x0f\x00\x00\x00\x00\x00\x00\x00", 8));
  for (int i = 0; i < 3; ++i) spare.reader.readName();
  EXPECT_THROW(spare.reader.expectEnd(), InstallAbort) << "a spare byte after the last list";
}

class PayloadReaderPieces : public testing::TestWithParam<std::uint32_t> {};

// Every field of this payload crosses a piece's end for some piece size.
TEST_P(PayloadReaderPieces, ReadsFieldsAtAnyOffsetWhereverThePiecesEnd) {
  install::PayloadDescription description;
  // The top bit is set, so a sign slip in assembling the number would show.
  description.version = 0x80000001u;
  description.files = {{"a\\b.bin", std::string("\x01\x02\x03", 3)},
                       {"empty", ""},
                       {"long.bin", std::string(1000, '\xA5')}};
  description.deletedFiles = {std::string("\xC4\xE9.txt")};
  const std::string bytes = install::serializePayload(description);

  std::atomic<std::uint32_t> progress{0};
  install::MemoryPayloadSource source(bytes, GetParam());
  PayloadReader reader(source, &progress);
  EXPECT_EQ(reader.readU32(), 0x80000001u);
  EXPECT_EQ(reader.readName(), "a\\b.bin");
  EXPECT_EQ(reader.readU32(), 3u);
  EXPECT_EQ(readWholeBlock(reader, 3), "\x01\x02\x03");
  EXPECT_EQ(reader.readName(), "empty");  // starts at an odd offset
  // The version takes 4 bytes, the first record 8 + 4 + 3 and the name "empty" 6, so this is 25
  // and the size field ends at 29.
  const std::uint32_t before = reader.position();
  EXPECT_EQ(reader.readU32(), 0u);
  // A size of 0 never enters the reader's loop, so the consumer isn't called and the position
  // stays put.
  EXPECT_EQ(readWholeBlock(reader, 0), "");
  EXPECT_EQ(reader.position(), before + 4);
  EXPECT_EQ(reader.readName(), "long.bin");
  EXPECT_EQ(reader.readU32(), 1000u);
  EXPECT_EQ(readWholeBlock(reader, 1000), std::string(1000, '\xA5'));
  // Two lists end here: the first empty name closes the files, the second the archives, of which
  // there are none.
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "\xC4\xE9.txt");  // bytes above 0x7F pass unchanged
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.position(), bytes.size());
  // Each advance stores the new position, so the last value published equals the payload's length.
  EXPECT_EQ(progress.load(), bytes.size());
  EXPECT_NO_THROW(reader.expectEnd());
}

// Pieces of 1 byte put a boundary between every two bytes, and the largest size gives the payload
// whole. With 64, the long content starts at offset 42 and arrives as 22 bytes, fifteen full
// pieces and 18 bytes.
INSTANTIATE_TEST_SUITE_P(PieceSizes, PayloadReaderPieces,
                         testing::Values(1u, 2u, 3u, 5u, 7u, 64u, 0xFFFFFFFFu));

struct OutOfBoundsCase {
  const char* what;
  std::string payload;
  // A plain function pointer is enough, as the lambdas below capture nothing.
  void (*read)(PayloadReader&);  // reads that succeed, then the one that would pass the end
};

class PayloadReaderOutOfBounds : public testing::TestWithParam<OutOfBoundsCase> {};

// Runs each case with single-byte pieces and with one whole piece, because the end is then met on
// different paths: between pieces or within the first one.
TEST_P(PayloadReaderOutOfBounds, RaisesReportedAbortAndNeverPassesTheEnd) {
  for (const std::uint32_t pieceSize : {1u, 0xFFFFFFFFu}) {
    PayloadInMemory payload(GetParam().payload, pieceSize);
    try {
      GetParam().read(payload.reader);
      // Reached only when the read raised nothing; the failure is recorded and the position is
      // still checked.
      ADD_FAILURE() << "no signal for " << GetParam().what;
    } catch (const InstallAbort& abort) {
      EXPECT_TRUE(abort.reportUnknown);
    }
    // A read that fails has still consumed what there was, so the position stands exactly at the
    // end: 3 for "abc" when 4 bytes were asked for.
    EXPECT_EQ(payload.reader.position(), GetParam().payload.size()) << GetParam().what;
  }
}

void ignore(ByteView) {}

// In the case with two names, the first takes both bytes, "a" and its 0x00, so the second finds
// nothing left.
INSTANTIATE_TEST_SUITE_P(
    Reads, PayloadReaderOutOfBounds,
    testing::Values(
        OutOfBoundsCase{"u32 in an empty payload", "", [](PayloadReader& r) { r.readU32(); }},
        OutOfBoundsCase{"u32 three bytes before the end", "abc",
                        [](PayloadReader& r) { r.readU32(); }},
        OutOfBoundsCase{"name in an empty payload", "", [](PayloadReader& r) { r.readName(); }},
        OutOfBoundsCase{"name without its 0x00", "abc", [](PayloadReader& r) { r.readName(); }},
        OutOfBoundsCase{"name at the very end", std::string("a\0", 2),
                        [](PayloadReader& r) { r.readName(); r.readName(); }},
        OutOfBoundsCase{"block one byte too long", "abc",
                        [](PayloadReader& r) { r.readBlock(4, ignore); }},
        OutOfBoundsCase{"block of the largest size", "abc",
                        [](PayloadReader& r) { r.readBlock(0xFFFFFFFFu, ignore); }},
        OutOfBoundsCase{"block after a read", "abcd",
                        [](PayloadReader& r) {
                          r.readBlock(2, ignore);
                          // With 2 bytes already read, adding this size to the position would wrap
                          // to 1 in 32 bits and seem to fit. The reader counts the size down
                          // instead, hands on the last 2 bytes and then raises.
                          r.readBlock(0xFFFFFFFFu, ignore);
                        }}),
    [](const testing::TestParamInfo<OutOfBoundsCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "block after a
      // read" becomes "block_after_a_read". The results must also stay distinct within the suite.
      std::string name = info.param.what;
      // The cast matters because isalnum is undefined for negative values other than EOF, which a
      // plain char may hold.
      for (char& c : name) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
