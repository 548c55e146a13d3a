// The progress dialog: it starts the update worker on a thread of its own and handles the one
// button, which asks the worker to stop while it works and closes the dialog after success.
#include <windows.h>

#include "apply/install_flags.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "platform/win32/dialog_win32.h"
#include "resources/resource_ids.h"
#include "shell/front_end.h"

namespace install {

namespace {

using platform::wide;

DWORD WINAPI updateThread(LPVOID dialogWindow) {
  platform::WindowDialog dialog(static_cast<HWND>(dialogWindow));
  return UpdateWorker(dialog);
}

void startDialog(HWND window, HINSTANCE module) {
  SetDlgItemTextW(window, IDC_STATUS, wide(message(MSG_EXTRACTING)));
  SetDlgItemTextW(window, IDCANCEL, wide(message(MSG_CANCEL)));
  // The dialog has no caption bar; the title still names the window for the task list.
  SetWindowTextA(window, DIALOG_TITLE);
  SetClassLongPtrA(window, GCLP_HICON,
                   reinterpret_cast<LONG_PTR>(LoadIconA(module, MAKEINTRESOURCEA(IDI_APP))));
  installFlags.cancelRequested = false;
  installFlags.installFinished = false;

  // The dialog never waits for the worker, so the handle is not kept.
  HANDLE thread = CreateThread(nullptr, 0, updateThread, window, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Without a worker nothing would ever end the dialog.
  platform::WindowDialog dialog(window);
  dialog.showError(message(MSG_UNKNOWN_ERROR));
  dialog.endDialog();
}

}  // namespace

/// The dialog procedure of IDD_PROGRESS. Creation parameter: the module holding IDI_APP.
INT_PTR CALLBACK progressDialogProc(HWND window, UINT event, WPARAM first, LPARAM second) {
  switch (event) {
    case WM_INITDIALOG:
      startDialog(window, reinterpret_cast<HINSTANCE>(second));
      return 0;  // the dialog manager leaves the keyboard focus alone
    case WM_COMMAND:
      // The button and the Escape key both arrive as IDCANCEL, whatever the notification.
      if (LOWORD(first) != IDCANCEL) return 0;
      if (!installFlags.installFinished) {
        installFlags.cancelRequested = true;
      } else {
        EndDialog(window, IDOK);
      }
      return 1;
    default:
      return 0;
  }
}

void runProgressDialog() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, progressDialogProc,
                  reinterpret_cast<LPARAM>(module));
}

}  // namespace install
