// The message table, filled from the message text that the executable carries: UTF-16LE with
// a byte-order mark, one message per line, CR LF between lines.
#pragma once

#include <cstdint>

#include "package/messages.h"

namespace install {

/// The table of the message text, split in place in a buffer of its own that the table owns:
/// slot k points at line k, NUL-terminated, or stays null where the text has fewer lines.
MessageTable loadMessageTable(const unsigned char* bytes, std::uint32_t size);

}  // namespace install
