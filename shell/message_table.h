// The message table, filled from the message text that the executable carries: UTF-16LE with
// a byte-order mark, one message per line, CR LF between lines.
#pragma once

#include <cstdint>
#include <memory>

#include "package/messages.h"

namespace install {

/// Splits the message text in place into `table`: slot k points at line k, NUL-terminated,
/// or stays null where the text has fewer lines. Returns the buffer that holds the texts; the
/// table points into it and is valid while the buffer lives.
std::unique_ptr<char16_t[]> loadMessageTable(const unsigned char* bytes, std::uint32_t size,
                                             const char16_t* (&table)[MESSAGE_COUNT]);

}  // namespace install
