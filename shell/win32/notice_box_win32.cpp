// The notice box on Windows: system-modal with no owner, as the running-game notice.
#include "shell/win32/notice_box.h"

#include <windows.h>

namespace install {

void showNoticeBox(const std::string& text, const char* caption) {
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_SYSTEMMODAL);
}

}  // namespace install
