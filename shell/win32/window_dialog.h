// The update worker's view of the progress dialog on Windows: calls on the dialog's window,
// made from the worker's thread.
#pragma once

#include <windows.h>

#include "apply/dialog.h"
#include "platform/platform.h"

namespace install {

/// A UTF-16 text for the W calls: char16_t and wchar_t are both UTF-16 units on Windows.
inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

class WindowDialog final : public Dialog {
 public:
  explicit WindowDialog(HWND window) : window_(window) {}

  /// SetDlgItemTextW on the status line; returns once the dialog's thread has set it.
  void setStatusText(const char16_t* text) override;
  /// SetDlgItemTextW on the button (IDCANCEL).
  void setButtonText(const char16_t* text) override;
  /// MessageBoxW owned by the dialog, titled "Error", OK only, no icon.
  void showError(const char16_t* text) override;
  /// MessageBoxW owned by the dialog, titled "Error", Yes and No, no icon; false for No only.
  bool askYesNo(const char16_t* text) override;
  /// EndDialog with IDCANCEL.
  void endDialog() override;

 private:
  HWND window_;
};

}  // namespace install
