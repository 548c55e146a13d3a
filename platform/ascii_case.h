// Comparing names without regard to the case of ASCII letters, as Windows compares file and
// process names: other bytes must match exactly, whatever the code page.
#pragma once

#include <string_view>

namespace platform {

inline char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

/// True when a and b have the same length and differ only in the case of ASCII letters.
inline bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform
