// The reader of a Wine prefix's user.reg over any file text. It reads the file that
// $WINEPREFIX names, so each input is written there (in RAM) and both values that the game
// folder search asks for are read: each comes back as at most 1,022 bytes without a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "shell/front_end.h"

namespace {

struct Lookup {
  const char* key;
  const char* value;
};

// The game folder search's two questions to the registry.
constexpr Lookup LOOKUPS[] = {
    {"Software\\Brelvane\\Quillmoor", "InstallPath"},
    {"Software\\Brelvane\\Quillmoor\\Common", "aPaths"},
};

// The query is offered 1,023 bytes, the terminator included.
constexpr std::size_t LONGEST_VALUE = 1022;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("WINEPREFIX", fuzz::ramFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeWholeFile(fuzz::ramFolder() + "/user.reg", data, size);
  for (const Lookup& lookup : LOOKUPS) {
    const std::string value = install::readRegistryString(lookup.key, lookup.value);
    fuzz::require(value.size() <= LONGEST_VALUE, "a value longer than the query's buffer");
    fuzz::require(value.find('\0') == std::string::npos, "a value holds a NUL");
  }
  return 0;
}
