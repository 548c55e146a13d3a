// Names for the cases of a table of test rows, made from each row's description.
#pragma once

#include <cctype>
#include <string>

namespace testing_support {

/// The letters and digits of `description`, as googletest takes a case's name.
inline std::string caseName(const char* description) {
  std::string name;
  for (const char* c = description; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

}  // namespace testing_support
