// The system's reason for a failed Windows call, in the words Windows gives, for the tools'
// messages (the counterpart of strerror on Linux).
#pragma once

#include <windows.h>

#include <string>

namespace tools {

/// The text of Windows error `error`, without the line end and the closing full stop, so that
/// it reads in a message as strerror's text does; "error N" when Windows has none.
inline std::string windowsReason(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length && text ? std::string(text, length) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

}  // namespace tools
