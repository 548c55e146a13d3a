// Loading the message table: the message text is copied once into a buffer of its own and
// split there at its line breaks, so that every slot points into that one buffer.
#include "shell/message_table.h"

namespace install {

MessageTable loadMessageTable(const unsigned char* bytes, std::uint32_t size) {
  MessageTable table;

  // Whole UTF-16 units, the mark included; an odd last byte is dropped. A resource shorter
  // than its mark still gets one unit, so that it loads as one empty line.
  const std::uint32_t units = size / 2;
  const std::uint32_t bufferUnits = units > 0 ? units : 1;
  table.buffer.reset(new char16_t[bufferUnits]);
  char16_t* buffer = table.buffer.get();

  // The text follows the mark; the buffer's last unit is left over for the last terminator.
  for (std::uint32_t i = 0; i + 1 < units; ++i) {
    const unsigned char* unit = bytes + 2 * (i + 1);
    buffer[i] = static_cast<char16_t>(unit[0] | (unit[1] << 8));
  }
  const std::uint32_t end = bufferUnits - 1;

  std::uint32_t p = 0;
  for (std::size_t k = 0; k < MESSAGE_COUNT;) {
    table.slots[k] = &buffer[p];
    while (p < end && buffer[p] != u'\r') ++p;
    buffer[p] = u'\0';
    if (p == end) break;
    ++k;
    // Over the CR and the unit after it, taken to be LF. A CR as the text's very last unit has
    // nothing after it: the next line then starts, empty, at the end position.
    p += 2;
    if (p > end) p = end;
  }
  return table;
}

}  // namespace install
