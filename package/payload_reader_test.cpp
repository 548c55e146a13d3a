// The payload cursor: reads in order, at any alignment, and never past the buffer.
#include "package/payload_reader.h"

#include <gtest/gtest.h>

#include "package/install_signals.h"
#include "tests/support/test_folder.h"
#include "tools/payload_builder.h"

namespace {

using install::InstallAbort;
using install::PayloadReader;
using testing_support::loadPayload;

TEST(PayloadReader, WalksTheSmallestPayloadToItsLastByte) {
  PayloadReader reader;
  loadPayload(reader, std::string("\x0f\x00\x00\x00\x00\x00\x00", 7));
  EXPECT_EQ(reader.readU32(), 15u);
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.position(), 7u);
}

TEST(PayloadReader, ReadsFieldsAtOddOffsetsAndHandsBlocksOutInPlace) {
  tools::PayloadDescription description;
  description.version = 0x80000001u;
  description.files = {{"a\\b.bin", std::string("\x01\x02\x03", 3)}, {"empty", ""}};
  description.deletedFiles = {std::string("\xC4\xE9.txt")};
  const std::string payload = tools::serializePayload(description);

  PayloadReader reader;
  loadPayload(reader, payload);
  EXPECT_EQ(reader.readU32(), 0x80000001u);
  EXPECT_EQ(reader.readName(), "a\\b.bin");
  ASSERT_EQ(reader.position() % 2, 0u);
  const std::uint32_t size = reader.readU32();
  ASSERT_EQ(size, 3u);
  const install::ByteView block = reader.readBlock(size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size), "\x01\x02\x03");
  EXPECT_EQ(reader.readName(), "empty");  // starts at an odd offset
  const std::uint32_t before = reader.position();
  EXPECT_EQ(reader.readU32(), 0u);
  EXPECT_EQ(reader.readBlock(0).size, 0u);
  EXPECT_EQ(reader.position(), before + 4);
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.readName(), "\xC4\xE9.txt");  // bytes above 0x7F pass unchanged
  EXPECT_EQ(reader.readName(), "");
  EXPECT_EQ(reader.position(), payload.size());
}

struct OutOfBoundsCase {
  const char* what;
  std::string payload;
  void (*read)(PayloadReader&);  // reads that succeed, then the one that would pass the end
  std::uint32_t positionBefore;  // where the failing read starts, and the reader stays
};

class PayloadReaderOutOfBounds : public testing::TestWithParam<OutOfBoundsCase> {};

TEST_P(PayloadReaderOutOfBounds, RaisesReportedAbortAndKeepsItsPosition) {
  PayloadReader reader;
  loadPayload(reader, GetParam().payload);
  try {
    GetParam().read(reader);
    FAIL() << "no signal for " << GetParam().what;
  } catch (const InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
  }
  EXPECT_EQ(reader.position(), GetParam().positionBefore) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, PayloadReaderOutOfBounds,
    testing::Values(
        OutOfBoundsCase{"u32 in an empty payload", "", [](PayloadReader& r) { r.readU32(); }, 0},
        OutOfBoundsCase{"u32 three bytes before the end", "abc",
                        [](PayloadReader& r) { r.readU32(); }, 0},
        OutOfBoundsCase{"name in an empty payload", "", [](PayloadReader& r) { r.readName(); },
                        0},
        OutOfBoundsCase{"name without its 0x00", "abc", [](PayloadReader& r) { r.readName(); },
                        0},
        OutOfBoundsCase{"name at the very end", std::string("a\0", 2),
                        [](PayloadReader& r) { r.readName(); r.readName(); }, 2},
        OutOfBoundsCase{"block one byte too long", "abc",
                        [](PayloadReader& r) { r.readBlock(4); }, 0},
        OutOfBoundsCase{"block of the largest size", "abc",
                        [](PayloadReader& r) { r.readBlock(0xFFFFFFFFu); }, 0},
        OutOfBoundsCase{"block after a read", "abcd",
                        [](PayloadReader& r) { r.readBlock(2); r.readBlock(0xFFFFFFFFu); }, 2}),
    [](const testing::TestParamInfo<OutOfBoundsCase>& info) {
      std::string name = info.param.what;
      for (char& c : name) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace

namespace {

class PayloadStructure : public testing::TestWithParam<std::pair<const char*, std::string>> {};

tools::PayloadDescription wellFormed() {
  tools::PayloadDescription d;
  d.version = 15;
  d.files = {{"a.bin", "abc"}, {"empty", ""}};
  d.archives = {{"data.zip", {{"m.txt", "member"}}, {"gone.txt"}}, {"bare.zip", {}, {}}};
  d.deletedFiles = {"old.txt"};
  return d;
}

TEST(PayloadStructureCheck, AcceptsAWellFormedPayloadAndLeavesTheReaderWhereItWas) {
  PayloadReader reader;
  loadPayload(reader, tools::serializePayload(wellFormed()));
  install::checkPayloadStructure(reader);
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_EQ(reader.readU32(), 15u);
}

TEST_P(PayloadStructure, RefusesAMalformedPayload) {
  PayloadReader reader;
  loadPayload(reader, GetParam().second);
  try {
    install::checkPayloadStructure(reader);
    FAIL() << "accepted: " << GetParam().first;
  } catch (const InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
  }
}

const std::string good = tools::serializePayload(wellFormed());

INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadStructure,
    testing::Values(std::pair{"a spare byte", good + '\0'},
                    std::pair{"a cut name", good.substr(0, good.size() - 3)},
                    std::pair{"no deletion terminator", good.substr(0, good.size() - 1)},
                    std::pair{"a size past the end",
                              std::string("\1\0\0\0f\0\xff\0\0\0abc\0\0\0", 16)},
                    std::pair{"version only", std::string("\1\0\0\0", 4)},
                    std::pair{"empty", std::string()}));

}  // namespace
