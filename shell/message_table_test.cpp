// The message table loader over message texts of every shape, and over the installer's own
// message text. Inputs are exact-size heap blocks, so that a read past the resource shows
// under AddressSanitizer.
#include "shell/message_table.h"

#include <gtest/gtest.h>

#include "tests/support/message_texts.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace install {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes utf16le(const std::u16string& text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  return bytes;
}

Bytes withMark(const std::u16string& text) {
  Bytes bytes{0xFF, 0xFE};
  const Bytes body = utf16le(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

using Slots = std::vector<std::optional<std::u16string>>;

// Loads `bytes` from a block of exactly their size and returns the 13 slots as strings.
Slots load(const Bytes& bytes) {
  const std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  const MessageTable table = loadMessageTable(exact.get(), static_cast<std::uint32_t>(bytes.size()));
  Slots slots;
  for (const char16_t* slot : table.slots) {
    slots.push_back(slot ? std::optional<std::u16string>(slot) : std::nullopt);
  }
  return slots;
}

// The first entries of `lines`, the rest of the 13 slots null.
Slots expect(std::vector<std::u16string> lines) {
  Slots slots(lines.begin(), lines.end());
  slots.resize(MESSAGE_COUNT);
  return slots;
}

struct Case {
  const char* what;
  Bytes bytes;
  Slots expected;
};

Bytes oddSized() {
  Bytes bytes = withMark(u"a\r\nb");
  bytes.push_back('c');
  return bytes;
}

std::u16string numbered(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += u"\r\n";
    text += u"line" + std::u16string(1, static_cast<char16_t>(u'a' + i));
  }
  return text;
}

TEST(MessageTable, SplitsTextsOfEveryShape) {
  const Case cases[] = {
      {"14 lines: the last is never reached", withMark(numbered(14)),
       expect({u"linea", u"lineb", u"linec", u"lined", u"linee", u"linef", u"lineg", u"lineh",
               u"linei", u"linej", u"linek", u"linel", u"linem"})},
      {"5 lines", withMark(numbered(5)), expect({u"linea", u"lineb", u"linec", u"lined", u"linee"})},
      {"5 lines and a final CR LF", withMark(numbered(5) + u"\r\n"),
       expect({u"linea", u"lineb", u"linec", u"lined", u"linee", u""})},
      {"empty lines", withMark(u"\r\n\r\nx"), expect({u"", u"", u"x"})},
      {"odd size: the last byte is dropped", oddSized(), expect({u"a", u"b"})},
      {"the mark alone", withMark(u""), expect({u""})},
      {"the mark is skipped whatever it holds", Bytes{'A', 0, 'B', 0}, expect({u"B"})},
      {"CR alone: the unit after it is lost", withMark(u"ab\rcd\ref"), expect({u"ab", u"d", u"f"})},
      {"any character passes", withMark(u"\u00e9t\u00e9\r\n\u4e2d"), expect({u"\u00e9t\u00e9", u"\u4e2d"})},
      // Shapes the installer's own text never has: the loader stays inside its buffers.
      {"a CR as the very last unit ends with an empty line", withMark(u"a\r\nb\r"),
       expect({u"a", u"b", u""})},
      {"a lone CR", withMark(u"\r"), expect({u"", u""})},
      {"one byte, shorter than the mark", Bytes{0xFF}, expect({u""})},
      {"no bytes at all", Bytes{}, expect({u""})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.bytes), c.expected) << c.what;
  }
}

TEST(MessageTable, InstallersOwnTextGivesTheThirteenMessages) {
  std::ifstream file(SOURCE_ROOT "/resources/messages.txt", std::ios::binary);
  ASSERT_TRUE(file) << "resources/messages.txt";
  const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.size(), 1088u);
  EXPECT_EQ(load(bytes),
            expect({std::begin(INSTALLER_MESSAGES), std::end(INSTALLER_MESSAGES)}));
}

}  // namespace
}  // namespace install
