// What the start-up sequence needs that differs between Windows (the progress dialog, the
// registry, the folder browser) and the Linux edition (the terminal, the Wine prefix).
// Each function is implemented once per system: *_win32.cpp and *_posix.cpp in shell/.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// True when a process whose executable is named "zorva.exe" (any letter case) runs.
bool isGameRunning();

/// The running-game notice: a box with no owner, titled "Error", OK only; returns when closed.
void showGameRunningNotice(const char16_t* text);

/// The REG_SZ value `value` under the current user's key `key`, or "" on any failure.
std::string readRegistryString(const char* key, const char* value);

/// Lets the user choose the game folder, starting at `initialFolder` (the current folder when
/// it is empty), with `title` shown above the choice. Returns the folder without a trailing
/// separator, or "" when nothing usable was chosen (cancelled, not a file-system folder, a
/// drive's root).
std::string browseForGameFolder(const std::string& initialFolder, const char16_t* title);

/// Runs the progress dialog (or its terminal counterpart) with the update worker behind it,
/// both working on `installation`, and returns once it has ended.
void runProgressDialog(Installation& installation);

}  // namespace install
