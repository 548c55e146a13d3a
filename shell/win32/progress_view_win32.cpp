// The progress dialog: it starts the update worker on a thread of its own, handles the one
// button, which asks the worker to stop while it works and closes the dialog after success,
// and moves the bar from the worker's progress counters on a timer of its own thread.
#include "shell/win32/progress_view.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <new>

#include "apply/installation.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "shell/win32/window_dialog.h"
#include "resources/resource_ids.h"
#include "shell/front_end.h"
#include "shell/install_log.h"

namespace install {

namespace {

/// The bar is redrawn four times a second: the worker only counts, it never waits for the
/// window.
constexpr UINT_PTR PROGRESS_TIMER = 1;
constexpr UINT PROGRESS_INTERVAL_MS = 250;

/// What the dialog starts from; its address is the dialog's creation parameter.
struct DialogStart {
  HINSTANCE module;  ///< holds the icon IDI_APP
  Installation* installation;
  InstallLog* log;  ///< the /LOG file the worker writes its steps to; null without one
  HANDLE worker;    ///< with a log: the worker's thread, kept to wait for its last line
};

/// What the worker's thread is handed: the dialog's window, and the log, if any.
struct WorkerStart {
  HWND window;
  InstallLog* log;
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

DWORD WINAPI loggedUpdateThread(LPVOID workerStart) {
  const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(workerStart));
  WindowDialog shown(start->window);
  Installation& installation = *installationOf(start->window);
  LoggingDialog dialog(*start->log, &shown, &installation.outcome);
  return UpdateWorker(dialog, installation);
}

/// The worker's thread, started at once; null when it cannot be started.
HANDLE startWorker(HWND window, InstallLog* log) {
  if (!log) return CreateThread(nullptr, 0, updateThread, window, 0, nullptr);
  auto* start = new (std::nothrow) WorkerStart{window, log};
  if (!start) return nullptr;
  HANDLE thread = CreateThread(nullptr, 0, loggedUpdateThread, start, 0, nullptr);
  if (!thread) delete start;
  return thread;
}

/// Waits for the thread's end, keeping this thread's windows served meanwhile: the worker's
/// last calls on the dialog may still be on their way here.
void waitServingMessages(HANDLE thread) {
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void startDialog(HWND window, DialogStart& start) {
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
  SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETRANGE32, 0, PROGRESS_RANGE);
  SetTimer(window, PROGRESS_TIMER, PROGRESS_INTERVAL_MS, nullptr);

  // The dialog never waits for the worker, so the handle is not kept; with a log the start-up
  // waits for the worker's last line once the dialog has ended.
  HANDLE thread = startWorker(window, start.log);
  if (thread) {
    if (start.log) {
      start.worker = thread;
    } else {
      CloseHandle(thread);
    }
    return;
  }
  // Without a worker nothing would ever end the dialog.
  WindowDialog dialog(window);
  dialog.showError(messages.text(MSG_UNKNOWN_ERROR));
  dialog.endDialog();
}

/// Moves the bar to the share of the work done; full once the installation has finished.
void showProgress(HWND window) {
  const Installation* installation = installationOf(window);
  if (!installation) return;
  const std::uint32_t position = installation->flags.installFinished
                                     ? PROGRESS_RANGE
                                     : progressPermille(installation->progress);
  SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETPOS, position, 0);
}

}  // namespace

/// The dialog procedure of IDD_PROGRESS. Creation parameter: the DialogStart.
INT_PTR CALLBACK progressDialogProc(HWND window, UINT event, WPARAM first, LPARAM second) {
  switch (event) {
    case WM_INITDIALOG:
      startDialog(window, *reinterpret_cast<DialogStart*>(second));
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
    case WM_TIMER:
      if (first != PROGRESS_TIMER) return 0;
      showProgress(window);
      return 1;
    case WM_DESTROY:
      KillTimer(window, PROGRESS_TIMER);
      return 0;
    default:
      return 0;
  }
}

void runProgressDialog(Installation& installation) { runProgressDialog(installation, nullptr); }

void runProgressDialog(Installation& installation, InstallLog* log) {
  // The bar's window class, from the Common Controls the manifest asks for.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const HINSTANCE module = GetModuleHandleA(nullptr);
  DialogStart start{module, &installation, log, nullptr};
  DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, progressDialogProc,
                  reinterpret_cast<LPARAM>(&start));
  if (start.worker) {
    waitServingMessages(start.worker);
    CloseHandle(start.worker);
  }
}

}  // namespace install
