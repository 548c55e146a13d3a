// UTF-16 texts (the message table's) as UTF-8: for the terminal, for the registry of a Wine
// prefix, and for reading texts in tests.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD. Never fails.
std::string toUtf8(std::u16string_view text);

}  // namespace platform
