// Target names in one comparable form.
#include "package/target_names.h"

#include "platform/ascii_case.h"

namespace install {

bool TargetNames::add(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = c == '/' ? '\\' : platform::lowerAscii(c);
  return seen_.insert(std::move(key)).second;
}

}  // namespace install
