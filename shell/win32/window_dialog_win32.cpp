// The progress dialog as the update worker sees it. The calls go to a window of another
// thread: the dialog's thread keeps pumping its messages for the whole installation.
#include "shell/win32/window_dialog.h"

#include "package/messages.h"
#include "resources/resource_ids.h"

namespace install {

void WindowDialog::setStatusText(const char16_t* text) {
  SetDlgItemTextW(window_, IDC_STATUS, wide(text));
}

void WindowDialog::setButtonText(const char16_t* text) {
  SetDlgItemTextW(window_, IDCANCEL, wide(text));
}

void WindowDialog::showError(const char16_t* text) {
  MessageBoxW(window_, wide(text), wide(ERROR_CAPTION), MB_OK);
}

bool WindowDialog::askYesNo(const char16_t* text) {
  // Only No declines; a box that could not be shown (0) goes on, as any answer but No does.
  return MessageBoxW(window_, wide(text), wide(ERROR_CAPTION), MB_YESNO) != IDNO;
}

void WindowDialog::endDialog() { EndDialog(window_, IDCANCEL); }

}  // namespace install
