// The running-game notice on Windows: a system-modal box with no owner.
#include "shell/front_end.h"

#include <windows.h>

#include "package/messages.h"
#include "shell/win32/window_dialog.h"

namespace install {

void showGameRunningNotice(const char16_t* text) {
  MessageBoxW(nullptr, wide(text), wide(ERROR_CAPTION),
              MB_OK | MB_SYSTEMMODAL);
}

}  // namespace install
