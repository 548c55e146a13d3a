// The progress dialog: it starts the update worker on a thread of its own and handles the one
// button, which asks the worker to stop while it works and closes the dialog after success.
#include <windows.h>

#include "apply/installation.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "shell/window_dialog_win32.h"
#include "resources/resource_ids.h"
#include "shell/front_end.h"

namespace install {

namespace {

/// What the dialog starts from; its address is the dialog's creation parameter.
struct DialogStart {
  HINSTANCE module;  ///< holds the icon IDI_APP
  Installation* installation;
};

/// The installation behind the dialog, kept in the window's own user data from its creation
/// on: the dialog procedure and the worker's thread are handed nothing but the window.
Installation* installationOf(HWND window) {
  return reinterpret_cast<Installation*>(GetWindowLongPtrA(window, DWLP_USER));
}

DWORD WINAPI updateThread(LPVOID dialogWindow) {
  const HWND window = static_cast<HWND>(dialogWindow);
  WindowDialog dialog(window);
  return UpdateWorker(dialog, *installationOf(window));
}

void startDialog(HWND window, const DialogStart& start) {
  SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(start.installation));
  Installation& installation = *start.installation;
  const MessageTable& messages = installation.messages;
  SetDlgItemTextW(window, IDC_STATUS, wide(messages.text(MSG_EXTRACTING)));
  SetDlgItemTextW(window, IDCANCEL, wide(messages.text(MSG_CANCEL)));
  // The dialog has no caption bar; the title still names the window for the task list.
  SetWindowTextA(window, DIALOG_TITLE);
  SetClassLongPtrA(window, GCLP_HICON,
                   reinterpret_cast<LONG_PTR>(LoadIconA(start.module, MAKEINTRESOURCEA(IDI_APP))));
  installation.flags.cancelRequested = false;
  installation.flags.installFinished = false;

  // The dialog never waits for the worker, so the handle is not kept.
  HANDLE thread = CreateThread(nullptr, 0, updateThread, window, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Without a worker nothing would ever end the dialog.
  WindowDialog dialog(window);
  dialog.showError(messages.text(MSG_UNKNOWN_ERROR));
  dialog.endDialog();
}

}  // namespace

/// The dialog procedure of IDD_PROGRESS. Creation parameter: the DialogStart.
INT_PTR CALLBACK progressDialogProc(HWND window, UINT event, WPARAM first, LPARAM second) {
  switch (event) {
    case WM_INITDIALOG:
      startDialog(window, *reinterpret_cast<const DialogStart*>(second));
      return 0;  // the dialog manager leaves the keyboard focus alone
    case WM_COMMAND: {
      // The button and the Escape key both arrive as IDCANCEL, whatever the notification.
      Installation* installation = installationOf(window);
      if (LOWORD(first) != IDCANCEL || !installation) return 0;
      InstallFlags& flags = installation->flags;
      if (!flags.installFinished) {
        flags.cancelRequested = true;
      } else {
        EndDialog(window, IDOK);
      }
      return 1;
    }
    default:
      return 0;
  }
}

void runProgressDialog(Installation& installation) {
  const HINSTANCE module = GetModuleHandleA(nullptr);
  const DialogStart start{module, &installation};
  DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, progressDialogProc,
                  reinterpret_cast<LPARAM>(&start));
}

}  // namespace install
