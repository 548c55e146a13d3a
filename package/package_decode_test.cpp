// Package decoding on streams from an independent encoder (Python's lzma module, written into
// the build tree by tests/package/make_streams.py), with the header rules as a table of rows.
#include "package/package_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <utility>

#include "package/install_signals.h"
#include "package/messages.h"
#include "tests/support/test_folder.h"

namespace install {
namespace {

// The names given here resolve under the build tree, so the generated streams have to be there
// before these tests run.
std::string fixture(const std::string& name) {
  return testing_support::readFile(std::string(BUILD_ROOT) + "/tests/package/streams/" + name);
}

// Lays out the 14 bytes at the offsets the decoder reads: flag at 0, properties at 1, dictionary
// at 2 to 5, declared size at 6 to 13. The size is 64 bits wide so that rows can set bytes 10 to
// 13, which the decoder wants zero. The usual properties byte 0x5D is 93: lc = 93 % 9 = 3, then 10
// remains, so lp = 10 % 5 = 0 and pb = 10 / 5 = 2.
std::string header(unsigned flag, unsigned properties, std::uint32_t dictionary,
                   std::uint64_t declared) {
  std::string out{static_cast<char>(flag), static_cast<char>(properties)};
  // Low byte first, whatever the host's byte order: a dictionary of 32 MiB, 0x02000000, becomes 00
  // 00 00 02.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(dictionary >> (8 * i));
  for (int i = 0; i < 8; ++i) out += static_cast<char>(declared >> (8 * i));
  return out;
}

// What a row expects and what decode() reports. decodedUnfiltered is an expectation only: decode()
// cannot tell it from decoded, so the test compares the payload for it.
enum class Outcome { decoded, decodedUnfiltered, abort, lzmaError };

struct Decoded {
  Outcome outcome;
  std::string payload;
};

// Turns the decoder's two signals into values, so that a row can expect them like any result. The
// package must come without its trailer. The checks in the handlers do not end the function, so
// the outcome is still returned when one of them fails.
Decoded decode(const std::string& package) {
  try {
    return {Outcome::decoded,
            decodePackageToMemory(reinterpret_cast<const unsigned char*>(package.data()),
                                  static_cast<std::uint32_t>(package.size()))};
  } catch (const InstallAbort& abort) {
    // No observer is passed on this path, so a cancel cannot be the cause; an abort from a header
    // must be one that is reported.
    EXPECT_TRUE(abort.reportUnknown);
    return {Outcome::abort, ""};
  } catch (const InstallError& error) {
    EXPECT_EQ(error.text, LZMA_DECOMPRESS_ERROR);
    return {Outcome::lzmaError, ""};
  }
}

constexpr std::uint32_t DICT_32_MIB = 32u << 20;
constexpr std::int64_t AS_STREAM = 0;  // declared size: the stream's own data size
// A marker, not an offset: the test looks for it before it does any arithmetic with
// declaredOffset.
constexpr std::int64_t ONLY_HIGH = INT64_MIN;  // declared size: declaredHigh alone

// One package to build and the outcome it must have. The declared size is normally data size +
// declaredOffset + declaredHigh, so a row can miss the true size by one or set bits above the low
// 32 without knowing how large the data is.
struct HeaderRow {
  const char* what;
  const char* stream;
  unsigned flag;
  unsigned properties;
  std::uint32_t dictionary;
  std::int64_t declaredOffset;  ///< added to the data size
  std::uint64_t declaredHigh;   ///< added to the declared size as is
  int cut;                      ///< bytes removed from the stream's end
  int extra;                    ///< bytes appended after the stream
  Outcome outcome;
};

class PackageHeader : public testing::TestWithParam<HeaderRow> {};

TEST_P(PackageHeader, DecodesOrRaisesItsSignal) {
  const HeaderRow& row = GetParam();
  const std::string data = fixture("code.bin");
  std::string stream = fixture(row.stream);
  // A row's cut must not exceed its stream's size, or the unsigned subtraction wraps.
  stream.resize(stream.size() - row.cut);
  stream += std::string(row.extra, '\x5A');
  const std::uint64_t declared =
      row.declaredOffset == ONLY_HIGH ? row.declaredHigh : data.size() + row.declaredOffset + row.declaredHigh;
  const Decoded result = decode(header(row.flag, row.properties, row.dictionary, declared) + stream);
  // An expected decodedUnfiltered is folded into decoded here, and the payload checks below tell
  // the two apart. The assertion ends the test on a mismatch, so those checks only see a payload
  // when decoding succeeded as expected.
  ASSERT_EQ(result.outcome == Outcome::decoded ? Outcome::decoded : result.outcome,
            row.outcome == Outcome::decodedUnfiltered ? Outcome::decoded : row.outcome);
  if (row.outcome == Outcome::decoded) {
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary payload.
    EXPECT_TRUE(result.payload == data);
  }
  if (row.outcome == Outcome::decodedUnfiltered) {
    // The x86 filter is undone only when flagged: read as flag 0, the bytes differ.
    EXPECT_EQ(result.payload.size(), data.size());
    EXPECT_FALSE(result.payload == data);
  }
}

constexpr std::uint64_t TWO_TO_32 = std::uint64_t{1} << 32;

// Each refusing row reaches a different rule. Flag 4 leaves a bit outside the mask 3; properties
// 225 is the first value past 9 * 5 * 5. With 2^32 added to the data size the low four bytes still
// hold the right size, so only the check of the high bytes can refuse it. A dictionary of 4 GiB -
// 1 is capped at the declared size and so costs no such memory. With one byte cut, the stream
// cannot reach its end, which the decoder still demands after the last payload byte.
const HeaderRow HEADER_ROWS[] = {
    {"x86 stream, flag 1", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::decoded},
    {"plain stream, flag 0", "code_plain.lzma", 0, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::decoded},
    {"x86 stream, flag 0", "code_x86.lzma", 0, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::decodedUnfiltered},
    // The differences bit says how the payload is laid out, not how it is decoded. Readers
    // from before differences refuse any flag above 1, as the rows below do for unknown bits.
    {"flag 2, differences", "code_x86.lzma", 2, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::decodedUnfiltered},
    {"flag 3, differences behind the x86 filter", "code_x86.lzma", 3, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::decoded},
    {"flag 4", "code_x86.lzma", 4, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::lzmaError},
    {"flag 255", "code_x86.lzma", 255, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::lzmaError},
    {"properties 225", "code_x86.lzma", 1, 225, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::lzmaError},
    // lc 8: valid LZMA1 properties, but liblzma decodes only lc + lp <= 4.
    {"properties 8 (lc 8)", "code_x86.lzma", 1, 8, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::lzmaError},
    {"wrong properties for the stream", "code_x86.lzma", 1, 0, DICT_32_MIB, AS_STREAM, 0, 0, 0, Outcome::lzmaError},
    {"dictionary 0, stream made with 4 KiB", "code_x86_dict4k.lzma", 1, 0x5D, 0, AS_STREAM, 0, 0, 0, Outcome::decoded},
    {"dictionary 4 GiB - 1", "code_x86.lzma", 1, 0x5D, 0xFFFFFFFF, AS_STREAM, 0, 0, 0, Outcome::decoded},
    {"unpacked size 2^32", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, ONLY_HIGH, TWO_TO_32, 0, 0, Outcome::abort},
    {"unpacked size 2^32 + data", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, TWO_TO_32, 0, 0, Outcome::abort},
    {"unpacked size 2^63 + data", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, std::uint64_t{1} << 63, 0, 0, Outcome::abort},
    {"end marker before the declared size", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, 1, 0, 0, 0, Outcome::lzmaError},
    {"stream holds more than declared", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, -1, 0, 0, 0, Outcome::lzmaError},
    {"stream cut by one byte", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, 0, 1, 0, Outcome::lzmaError},
    {"stream cut by 7000 bytes", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, 0, 7000, 0, Outcome::lzmaError},
    {"bytes after the stream", "code_x86.lzma", 1, 0x5D, DICT_32_MIB, AS_STREAM, 0, 0, 37, Outcome::decoded},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the texts in the rows must still differ once everything else is dropped: "flag 4" becomes
// "flag4".
INSTANTIATE_TEST_SUITE_P(Rows, PackageHeader, testing::ValuesIn(HEADER_ROWS),
                         [](const testing::TestParamInfo<HeaderRow>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) {
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The layout is settled in the constructor, so no piece is read, and the x86 stream serves for
// flags 0 and 2 as well. Each round also destroys a decoder whose output nobody took, which must
// end its thread instead of waiting for a free buffer.
TEST(PackageDecode, TheDifferencesBitAnnouncesThePayloadsLayout) {
  const std::string data = fixture("code.bin");
  for (const unsigned flag : {0u, 1u, 2u, 3u}) {
    // Has to outlive the decoder, which keeps a pointer into these bytes while its thread runs.
    const std::string package = header(flag, 0x5D, DICT_32_MIB, data.size()) + fixture("code_x86.lzma");
    install::PayloadDecoder decoder(reinterpret_cast<const unsigned char*>(package.data()),
                                    static_cast<std::uint32_t>(package.size()));
    EXPECT_EQ(decoder.layout(), flag & 2 ? install::PayloadLayout::withDifferences
                                         : install::PayloadLayout::plain)
        << "flag " << flag;
  }
}

TEST(PackageDecode, ShortHeadersAbort) {
  const std::string whole = header(1, 0x5D, DICT_32_MIB, 7) + fixture("code_x86.lzma");
  for (std::size_t length : {0, 1, 13}) {
    EXPECT_EQ(decode(whole.substr(0, length)).outcome, Outcome::abort) << length;
  }
  // Exactly 14 bytes pass the length check, but 7 payload bytes are declared and no input follows,
  // so the failure comes from the decoding and has the other signal.
  EXPECT_EQ(decode(whole.substr(0, 14)).outcome, Outcome::lzmaError) << "header without a stream";
}

// A stream without an end marker (raw LZMA1 from liblzma's extended encoder, behind the x86
// filter): the decoder must stop at the declared size by itself.
const unsigned char NO_END_MARKER_STREAM[] = {
    0x00, 0x2B, 0x9A, 0x4A, 0x86, 0x9A, 0x6F, 0x88, 0x4D, 0x4F, 0x23, 0xFB,
    0x9C, 0xB9, 0x14, 0x8C, 0x28, 0xCB, 0xEF, 0xFD, 0x03, 0xB1, 0x16, 0x65,
    0xBC, 0x4A, 0x89, 0x74, 0x45, 0x25, 0xB1, 0x79, 0x97, 0xBB, 0xF1, 0x4C,
    0x69, 0xDE, 0x6D, 0x80, 0xC7, 0xCD, 0x9F, 0x96, 0x44, 0x11, 0xDE, 0xA6,
    0x0C, 0xD1, 0x0B, 0x5D, 0xF1, 0xDA, 0xA9, 0xA3, 0xAB, 0x48, 0xE7, 0x9C,
    0x83, 0xC6, 0xF7, 0xAA, 0xCE, 0x93, 0xDB, 0x76, 0x6F, 0x1C, 0x14, 0xEA,
    0xB4, 0x20, 0x81, 0xB2, 0x74, 0x90, 0x00,
};
// The E8 bytes are x86 call opcodes with four-byte operands, which give the filter something to
// convert. They also put zero bytes inside the text.
const char NO_END_MARKER_DATA[] =
    "Without an end marker the stream stops where the header says. "
    "\xE8\x10\x00\x00\x00\xE8\x20\x00\x00\x00 call call call, "
    "Without an end marker the stream stops where the header says.";

TEST(PackageDecode, StopsAtTheDeclaredSizeWithoutAnEndMarker) {
  // The length is given explicitly because a constructor from the bare pointer would stop at the
  // first zero byte inside the data; the 1 taken off is the literal's terminator.
  const std::string data(NO_END_MARKER_DATA, sizeof NO_END_MARKER_DATA - 1);
  const std::string stream(reinterpret_cast<const char*>(NO_END_MARKER_STREAM),
                           sizeof NO_END_MARKER_STREAM);
  const std::string head = header(1, 0x5D, DICT_32_MIB, data.size());
  Decoded plain = decode(head + stream);
  ASSERT_EQ(plain.outcome, Outcome::decoded);
  EXPECT_TRUE(plain.payload == data);
  // Bytes between the stream and the trailer are never read.
  EXPECT_EQ(decode(head + stream + std::string(25, '\xFF')).outcome, Outcome::decoded);
  EXPECT_EQ(decode(header(1, 0x5D, DICT_32_MIB, data.size() + 1) + stream).outcome,
            Outcome::lzmaError)
      << "a stream that ends short of the declared size";
}

TEST(PackageDecode, WholePackageFromAnIndependentEncoderGivesItsPayload) {
  // The header comes from the file here, not from header(), so a mistake about the layout shared
  // by that helper and the decoder would show.
  std::string package = fixture("small.package");
  package.resize(package.size() - 20);  // the trailer is never decoder input
  const Decoded result = decode(package);
  ASSERT_EQ(result.outcome, Outcome::decoded);
  EXPECT_TRUE(result.payload == fixture("small.payload"));
}

// ---- What an observer sees and stops -------------------------------------------------------

/// Takes every piece the decoder hands out, joined, until its end or its signal.
std::string drain(PayloadDecoder& decoder) {
  std::string joined;
  for (ByteView piece = decoder.nextPiece(); piece.size > 0; piece = decoder.nextPiece()) {
    // The bytes are copied before the next call to nextPiece(), which gives the buffer back to the
    // decoder for refilling.
    joined.append(reinterpret_cast<const char*>(piece.data), piece.size);
  }
  return joined;
}

TEST(PackageDecode, PublishesEachStepDecoded) {
  const std::string data = fixture("code.bin");
  ASSERT_GT(data.size(), 256u * 1024) << "a payload of more than one decoding step";
  const std::string package =
      header(1, 0x5D, DICT_32_MIB, data.size()) + fixture("code_x86.lzma");
  std::atomic<bool> cancel{false};
  // Starts at 7 to show that the decoder stores its total and does not add to what it finds:
  // adding would end at the data size plus 7.
  std::atomic<std::uint32_t> decoded{7};
  PayloadDecoder decoder(reinterpret_cast<const unsigned char*>(package.data()),
                         static_cast<std::uint32_t>(package.size()),
                         DecodeObserver{&cancel, &decoded});
  EXPECT_EQ(decoder.declaredSize(), data.size());
  EXPECT_TRUE(drain(decoder) == data);
  // Exact although the counter is stored relaxed: the last store comes before the decoder takes
  // the mutex to mark the end, and the reader saw that end under the same mutex.
  EXPECT_EQ(decoded.load(), data.size());
}

TEST(PackageDecode, ACancelStopsTheDecodingAfterItsFirstStep) {
  const std::string data = fixture("code.bin");
  const std::string package =
      header(1, 0x5D, DICT_32_MIB, data.size()) + fixture("code_x86.lzma");
  // Set before the decoder exists, so the outcome does not hang on timing: the first step ignores
  // the request and the second one finds it.
  const std::atomic<bool> cancel{true};
  std::atomic<std::uint32_t> decoded{0};
  PayloadDecoder decoder(reinterpret_cast<const unsigned char*>(package.data()),
                         static_cast<std::uint32_t>(package.size()),
                         DecodeObserver{&cancel, &decoded});
  try {
    drain(decoder);
    FAIL() << "decoded in spite of the cancel";
  } catch (const InstallAbort& abort) {
    EXPECT_FALSE(abort.reportUnknown) << "a cancel shows nothing";
  }
  // The first step holds the version, so the questions can still be asked.
  EXPECT_GT(decoded.load(), 0u);
  // One step fills at most one piece of 256 KiB, so a larger count would mean that a second step
  // ran.
  EXPECT_LE(decoded.load(), 256u * 1024);
}

TEST(PackageDecode, ThePayloadsStartAloneWithEitherFilterFlag) {
  const std::string data = fixture("code.bin");
  for (const auto& [flag, stream] : {std::pair<unsigned, const char*>{1, "code_x86.lzma"},
                                     std::pair<unsigned, const char*>{0, "code_plain.lzma"}}) {
    const std::string package = header(flag, 0x5D, DICT_32_MIB, data.size()) + fixture(stream);
    const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
    const auto length = static_cast<std::uint32_t>(package.size());
    // A count of 0 reads no piece at all and must give an empty string; the others end inside the
    // first piece of 256 KiB, so only part of it is taken.
    for (const std::uint32_t count : {0u, 1u, 4u, 100000u}) {
      const PayloadStart start = decodePayloadStart(bytes, length, count);
      EXPECT_EQ(start.declaredSize, data.size());
      EXPECT_TRUE(start.bytes == data.substr(0, count)) << flag << " " << count;
    }
    // Asked for more than there is: the whole payload.
    EXPECT_TRUE(decodePayloadStart(bytes, length, 0xFFFFFFFF).bytes == data);
  }
  // The header is intact and still declares the full size, so the constructor succeeds and the
  // damage only shows when the reader wants more than the first 100 stream bytes yield.
  const std::string cut = header(1, 0x5D, DICT_32_MIB, data.size()) +
                          fixture("code_x86.lzma").substr(0, 100);
  EXPECT_THROW(decodePayloadStart(reinterpret_cast<const unsigned char*>(cut.data()),
                                  static_cast<std::uint32_t>(cut.size()), 100000),
               InstallError);
}

}  // namespace
}  // namespace install
