// The current user's registry hive of a Wine prefix, which Wine keeps as text in
// <prefix>/user.reg: the reading of one value from that text, apart from the file.
#pragma once

#include <string>

namespace platform::posix {

/// The REG_SZ value `value` under `key` in the text of a Wine registry file, as
/// readRegistryString gives it: key and value names compared without regard to ASCII case,
/// Wine's escapes decoded (UTF-16 escapes as UTF-8), the text up to its first NUL; "" when the
/// key or the value is missing, the value has another type, or its data needs 1,023 bytes or
/// more.
std::string registryStringIn(const std::string& userReg, const char* key, const char* value);

}  // namespace platform::posix
