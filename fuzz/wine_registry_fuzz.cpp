// The reader of a Wine prefix's user.reg over any file text: both values that the game folder
// search asks for are read, and each comes back as at most 1,022 bytes without a NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/posix/wine_registry.h"
#include "shell/game.h"

namespace {

struct Lookup {
  const char* key;
  const char* value;
};

// The game folder search's two questions to the registry.
constexpr Lookup LOOKUPS[] = {
    {install::GAME_KEY, install::INSTALL_PATH_VALUE},
    {install::COMMON_KEY, install::PATHS_VALUE},
};

// The query is offered 1,023 bytes, the terminator included.
constexpr std::size_t LONGEST_VALUE = 1022;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string userReg(reinterpret_cast<const char*>(data), size);
  for (const Lookup& lookup : LOOKUPS) {
    const std::string value =
        platform::posix::registryStringIn(userReg, lookup.key, lookup.value);
    fuzz::require(value.size() <= LONGEST_VALUE, "a value longer than the query's buffer");
    fuzz::require(value.find('\0') == std::string::npos, "a value holds a NUL");
  }
  return 0;
}
