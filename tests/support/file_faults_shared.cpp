// What both systems' fault tables share.
#include <algorithm>

#include "tests/support/file_faults.h"

namespace testing_support {

std::string faultPath(const char* path) {
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  if (shown.rfind("./", 0) == 0) shown.erase(0, 2);
  return shown;
}

}  // namespace testing_support
