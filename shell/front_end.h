// Everything a user sees, per system: the running-game notice, the folder browser, the
// progress dialog with the worker behind it. Windows shows boxes and windows; the Linux
// edition, the terminal. Each function is implemented once per system, in files of one stem:
// shell/win32/folder_choice_win32.cpp and shell/posix/folder_choice_posix.cpp. What the
// installer needs from the system that no user sees (files, resources, processes, the
// registry, the current folder) is platform/platform.h.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// The running-game notice: a box with no owner, titled "Error", OK only; returns when closed.
void showGameRunningNotice(const char16_t* text);

/// Lets the user choose the game folder, starting at `initialFolder` (the current folder when
/// it is empty), with `title` shown above the choice. Returns the folder without a trailing
/// separator, or "" when nothing usable was chosen (cancelled, not a file-system folder, a
/// drive's root).
std::string browseForGameFolder(const std::string& initialFolder, const char16_t* title);

/// Runs the progress dialog (or its terminal counterpart) with the update worker behind it,
/// both working on `installation`, and returns once it has ended.
void runProgressDialog(Installation& installation);

}  // namespace install
