// The message table loader over any text: the slots it fills come first, each points into the
// buffer it returns and is terminated there, and slot k holds line k as the text splits at CR
// (the unit after a CR taken for LF, up to the first NUL unit of the line).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shell/message_table.h"

namespace {

using fuzz::require;

/// The text's lines, split as the message text is laid out: a 2-byte mark, then UTF-16LE
/// units (an odd last byte dropped), CR and the unit after it between lines.
std::vector<std::u16string> linesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == u'\r') {
      lines.emplace_back();
      i += 2;
    } else {
      lines.back() += unit;
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const install::MessageTable loaded =
      install::loadMessageTable(data, static_cast<std::uint32_t>(size));
  const char16_t* const* table = loaded.slots;
  const char16_t* const buffer = loaded.buffer.get();
  const std::size_t units = std::max<std::size_t>(size / 2, 1);
  const auto first = reinterpret_cast<std::uintptr_t>(buffer);
  const auto last = first + units * sizeof(char16_t);

  const std::vector<std::u16string> lines = linesOf(data, size);
  for (std::size_t k = 0; k < install::MESSAGE_COUNT; ++k) {
    if (k >= lines.size()) {
      require(table[k] == nullptr, "a slot after the text's last line is filled");
      continue;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(table[k]);
    require(table[k] != nullptr && at >= first && at < last &&
                (at - first) % sizeof(char16_t) == 0,
            "a slot does not point at a unit of the buffer");
    const char16_t* const end = buffer + units;
    const char16_t* const terminator = std::find(table[k], end, u'\0');
    require(terminator != end, "a slot is not terminated inside the buffer");
    require(std::u16string(table[k], terminator) == lines[k].substr(0, lines[k].find(u'\0')),
            "a slot does not hold its line");
  }
  return 0;
}
