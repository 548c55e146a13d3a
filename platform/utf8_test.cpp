// Message texts (UTF-16) as the terminal and the tests read them (UTF-8).
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, Utf16BecomesUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"Update installed successfully!", "Update installed successfully!"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F30E", "\xF0\x9F\x8C\x8E"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\xD83C" u"x", "\xEF\xBF\xBDx"},  // a high surrogate without its pair
      {u"x\xDF0E", "x\xEF\xBF\xBD"},      // a low surrogate alone
      {u"x\xD83C", "x\xEF\xBF\xBD"},      // a high surrogate at the end
  };
  for (const Case& c : cases) EXPECT_EQ(platform::toUtf8(c.in), c.out);
}

}  // namespace
