// Reading one text value under the current user's registry hive.
#include "platform/platform.h"

#include <windows.h>

namespace platform {

std::string readRegistryString(const char* keyPath, const char* valueName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::string();
  }
  // One byte stays free for the terminator: the stored data need not end in one.
  char buffer[1024];
  DWORD type = 0;
  DWORD size = sizeof buffer - 1;
  const LONG result =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // Expandable and multi-string values count as missing, like over-long ones.
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::string();
  buffer[size] = '\0';
  return std::string(buffer);
}

}  // namespace platform
