// The applier on differences laid out by hand: each shape of change it must make (a byte
// changed, bytes inserted, code moved back, an empty source, a source shorter than its result,
// a result over several segments), in any pieces of the payload, and every way a difference
// can be damaged refused; then how a player's copy is matched against a difference's ends.
#include "apply/difference_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/difference_format.h"
#include "package/install_signals.h"
#include "package/payload_source.h"
#include "platform/little_endian.h"
#include "tests/support/test_names.h"

namespace {

using install::DIFFERENCE_SEGMENT_OUTPUT;
using Bytes = std::vector<unsigned char>;

struct Control {
  std::uint32_t add, extra;
  std::int32_t seek;
};

/// One segment: its controls, then the add bytes and the extra bytes as given.
struct Segment {
  std::vector<Control> controls;
  Bytes adds, extras;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string layOut(const std::vector<Segment>& segments, bool countZero = false) {
  std::string out;
  for (const Segment& segment : segments) {
    platform::appendLittleEndian(out, countZero ? 0u : static_cast<std::uint32_t>(segment.controls.size()), 4);
    for (const Control& control : segment.controls) {
      platform::appendLittleEndian(out, control.add, 4);
      platform::appendLittleEndian(out, control.extra, 4);
      platform::appendLittleEndian(out, static_cast<std::uint32_t>(control.seek), 4);
    }
    out.append(segment.adds.begin(), segment.adds.end());
    out.append(segment.extras.begin(), segment.extras.end());
  }
  return out;
}

/// Add bytes that turn `source` from `at` into `result`: the difference of each pair.
Bytes addsFor(const Bytes& source, std::size_t at, const Bytes& result, std::size_t from, std::size_t count) {
  Bytes adds(count);
  for (std::size_t i = 0; i < count; ++i) {
    adds[i] = static_cast<unsigned char>(result[from + i] - source[at + i]);
  }
  return adds;
}

install::DifferenceEnds endsOf(const Bytes& source, const Bytes& result) {
  install::DifferenceEnds ends;
  ends.sourceSize = static_cast<std::uint32_t>(source.size());
  ends.sourceDigest = install::sha1Digest(source.data(), ends.sourceSize);
  ends.resultSize = static_cast<std::uint32_t>(result.size());
  ends.resultDigest = install::sha1Digest(result.data(), ends.resultSize);
  return ends;
}

/// The result of applying `difference` (given pieces of `pieceSize`), or nothing when it was
/// refused with InstallAbort (reported).
std::optional<Bytes> apply(const Bytes& source, const std::string& difference,
                           const install::DifferenceEnds& ends, std::uint32_t pieceSize) {
  std::string record;
  platform::appendLittleEndian(record, static_cast<std::uint32_t>(difference.size()), 4);
  install::MemoryPayloadSource payload(record + difference, pieceSize);
  install::PayloadReader reader(payload);
  install::RecordContent content(reader);
  install::MemorySource old(source);
  Bytes result;
  try {
    install::applyDifference(old, content, ends, [&](install::ByteView piece) {
      EXPECT_LE(piece.size, DIFFERENCE_SEGMENT_OUTPUT);
      result.insert(result.end(), piece.data, piece.data + piece.size);
    });
  } catch (const install::InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
    return std::nullopt;
  }
  return result;
}

Bytes counting(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed + i / 251);
  return bytes;
}

struct ApplyCase {
  const char* what;
  Bytes source, result;
  std::string difference;
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.what; }

std::vector<ApplyCase> applyCases() {
  std::vector<ApplyCase> cases;
  const Bytes code = counting(300, 1);

  Bytes oneByte = code;
  oneByte[150] ^= 0x40;
  cases.push_back({"one byte changed", code, oneByte,
                   layOut({{{{300, 0, 0}}, addsFor(code, 0, oneByte, 0, 300), {}}})});

  // 20 bytes inserted at 100: the rest of the source moves up behind them.
  Bytes inserted(code.begin(), code.begin() + 100);
  const Bytes insertion = bytesOf("twenty new bytes!!!!");
  inserted.insert(inserted.end(), insertion.begin(), insertion.end());
  inserted.insert(inserted.end(), code.begin() + 100, code.end());
  cases.push_back({"bytes inserted", code, inserted,
                   layOut({{{{100, 20, 0}, {200, 0, 0}}, Bytes(300, 0), insertion}})});

  // The second half first, then the first half: a seek back over the whole source.
  Bytes swapped(code.begin() + 150, code.end());
  swapped.insert(swapped.end(), code.begin(), code.begin() + 150);
  cases.push_back({"halves swapped", code, swapped,
                   layOut({{{{0, 0, 150}, {150, 0, -300}, {150, 0, 0}}, Bytes(300, 0), {}}})});

  cases.push_back({"an empty source", {}, bytesOf("all new"),
                   layOut({{{{0, 7, 0}}, {}, bytesOf("all new")}})});
  cases.push_back({"an empty result", code, {}, ""});

  // The result runs on past the source: added over the source, then extra bytes.
  const Bytes longer = counting(400, 9);
  cases.push_back({"a source shorter than the result", code, longer,
                   layOut({{{{300, 100, 0}},
                            addsFor(code, 0, longer, 0, 300),
                            Bytes(longer.begin() + 300, longer.end())}})});

  // Two and a half segments: each segment makes at most its share, the source carried on.
  const Bytes big = counting(DIFFERENCE_SEGMENT_OUTPUT * 5 / 2, 3);
  const Bytes bigResult = counting(big.size(), 4);
  std::vector<Segment> segments;
  for (std::size_t at = 0; at < big.size(); at += DIFFERENCE_SEGMENT_OUTPUT) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(DIFFERENCE_SEGMENT_OUTPUT, big.size() - at));
    segments.push_back({{{count, 0, 0}}, addsFor(big, at, bigResult, at, count), {}});
  }
  cases.push_back({"a result over several segments", big, bigResult, layOut(segments)});
  return cases;
}

class DifferenceApply : public testing::TestWithParam<ApplyCase> {};

TEST_P(DifferenceApply, MakesTheResultWhereverThePiecesEnd) {
  const ApplyCase& c = GetParam();
  for (const std::uint32_t pieceSize : {1u, 7u, 0xFFFFFFFFu}) {
    if (pieceSize == 1 && c.result.size() > 100000) continue;  // the same, only slower
    const std::optional<Bytes> result = apply(c.source, c.difference, endsOf(c.source, c.result), pieceSize);
    ASSERT_TRUE(result) << "pieces of " << pieceSize;
    EXPECT_TRUE(*result == c.result) << "pieces of " << pieceSize;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DifferenceApply, testing::ValuesIn(applyCases()),
                         [](const testing::TestParamInfo<ApplyCase>& info) {
                           return testing_support::caseName(info.param.what);
                         });

struct DamageCase {
  const char* what;
  std::string difference;
  std::uint32_t resultSize;  ///< what the record names; its digest is of the intended result
};

// Every damaged difference works on a 10-byte source of 0..9 and names a 10-byte result.
TEST(DifferenceApplyRefuses, EveryDamagedDifference) {
  const Bytes source = counting(10, 0);
  const Bytes result = counting(10, 5);
  const Bytes adds = addsFor(source, 0, result, 0, 10);
  const DamageCase cases[] = {
      {"an add past the source's end", layOut({{{{11, 0, 0}}, Bytes(11, 0), {}}}), 10},
      {"an add before the source's start", layOut({{{{0, 0, -1}, {10, 0, 0}}, adds, {}}}), 10},
      {"a segment without controls", layOut({{{{10, 0, 0}}, adds, {}}}, true), 10},
      {"a segment cut within its controls", layOut({{{{10, 0, 0}}, adds, {}}}).substr(0, 10), 10},
      {"add bytes cut short", layOut({{{{10, 0, 0}}, adds, {}}}).substr(0, 20), 10},
      {"a segment over its most bytes",
       layOut({{{{0, DIFFERENCE_SEGMENT_OUTPUT, 0}, {0, 1, 0}}, {}, Bytes(DIFFERENCE_SEGMENT_OUTPUT + 1)}}),
       DIFFERENCE_SEGMENT_OUTPUT + 1},
      {"more result than the record names", layOut({{{{10, 1, 0}}, adds, bytesOf("!")}}), 10},
      {"less result than the record names", layOut({{{{9, 0, 0}}, Bytes(adds.begin(), adds.begin() + 9), {}}}), 10},
      {"a result with another digest", layOut({{{{10, 0, 0}}, Bytes(10, 1), {}}}), 10},
  };
  for (const DamageCase& c : cases) {
    install::DifferenceEnds ends = endsOf(source, result);
    ends.resultSize = c.resultSize;
    EXPECT_FALSE(apply(source, c.difference, ends, 3)) << c.what;
  }
}

TEST(DifferenceSourceMatch, TellsResultSourceAndAnythingElse) {
  const Bytes source = bytesOf("old content");
  const Bytes result = bytesOf("new content");
  const install::DifferenceEnds ends = endsOf(source, result);
  const auto match = [&](const Bytes& copy) {
    install::MemorySource held(copy);
    return install::matchSource(install::identify(held), ends);
  };
  EXPECT_EQ(match(source), install::SourceMatch::source);
  EXPECT_EQ(match(result), install::SourceMatch::result);
  EXPECT_EQ(match(bytesOf("old contenT")), install::SourceMatch::other);  // same size, changed
  EXPECT_EQ(match(bytesOf("old content and more")), install::SourceMatch::other);
  EXPECT_EQ(match({}), install::SourceMatch::other);
  // A difference that leaves the content as it is: the copy counts as done.
  EXPECT_EQ(install::matchSource({ends.sourceSize, ends.sourceDigest},
                                 endsOf(source, source)),
            install::SourceMatch::result);
}

}  // namespace
