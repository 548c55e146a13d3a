// What the update worker may do with the dialog it runs behind: the seam between the worker
// and what the user sees. On Windows the progress dialog's window (shell), on Linux the
// terminal front end, in tests a scripted user.
#pragma once

namespace install {

/// The calls come from the worker's thread and return once done, as a dialog's do.
class Dialog {
 public:
  virtual ~Dialog() = default;
  /// Replaces the status line; returns once the text is shown.
  virtual void setStatusText(const char16_t* text) = 0;
  /// Replaces the caption of the dialog's one button.
  virtual void setButtonText(const char16_t* text) = 0;
  /// A box titled "Error" with an OK button, owned by the dialog; returns when dismissed.
  virtual void showError(const char16_t* text) = 0;
  /// A box titled "Error" with Yes and No buttons; false only when the answer is No.
  virtual bool askYesNo(const char16_t* text) = 0;
  /// Ends the dialog with IDCANCEL: the installation failed or was cancelled.
  virtual void endDialog() = 0;
};

}  // namespace install
