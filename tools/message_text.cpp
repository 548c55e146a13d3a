// Splitting the built-in message text: UTF-16LE after a byte-order mark, CR LF between lines.
#include "tools/message_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

/// Written by the build from resources/messages.txt.
extern const unsigned char INSTALLER_MESSAGE_TEXT[];
extern const std::size_t INSTALLER_MESSAGE_TEXT_SIZE;

void fillInstallerMessages(const char16_t* (&table)[install::MESSAGE_COUNT]) {
  static const auto lines = [] {
    std::u16string text;
    for (std::size_t at = 0; at + 1 < INSTALLER_MESSAGE_TEXT_SIZE; at += 2) {
      text += static_cast<char16_t>(INSTALLER_MESSAGE_TEXT[at] | INSTALLER_MESSAGE_TEXT[at + 1] << 8);
    }
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    std::vector<std::u16string> result;
    for (std::size_t start = 0; result.size() < install::MESSAGE_COUNT;) {
      const std::size_t end = text.find(u"\r\n", start);
      result.push_back(text.substr(start, end - start));
      if (end == std::u16string::npos) break;
      start = end + 2;
    }
    result.resize(install::MESSAGE_COUNT);
    return result;
  }();
  for (std::size_t id = 0; id < install::MESSAGE_COUNT; ++id) table[id] = lines[id].c_str();
}

}  // namespace tools
