// What the end-to-end driver does to the installer under test: start it, find and read its
// windows, press their buttons, and set up and compare folders and registry values.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

/// A step that cannot go on (a window that never came, a file that cannot be written).
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Collects failed expectations; a scenario passes when there are none.
class Checks {
 public:
  void expect(bool condition, const std::string& what);
  void expectText(const std::wstring& actual, const std::wstring& expected, const char* what);
  bool passed() const { return failures_ == 0; }

 private:
  int failures_ = 0;
};

std::string narrow(const std::wstring& text);

enum class WindowKind { progressDialog, messageBox, folderBrowser, other };

// ---- The installer process -------------------------------------------------------------------

/// The installer running in `folder`; killed on destruction if it is still running.
class Installer {
 public:
  /// `arguments`: the command line after the program's name (the installer's switches).
  Installer(const std::string& executable, const std::string& folder,
            const std::string& arguments = "");
  ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  DWORD processId() const { return process_.dwProcessId; }
  /// True once the process has ended; its exit code then goes to `code`.
  bool exited(DWORD& code) const;
  /// Waits for the end and returns the exit code; Fatal when it does not end within the time
  /// allowed. Every visible window seen meanwhile goes to `watch`.
  DWORD waitForExit(const std::function<void(HWND, WindowKind)>& watch = {});

 private:
  PROCESS_INFORMATION process_{};
};

/// A program started with the given command line (e.g. the game stand-in); killed when done.
class Process {
 public:
  Process(const std::string& executable, const std::string& arguments);
  ~Process();

 private:
  PROCESS_INFORMATION process_{};
};

// ---- Windows of the installer -----------------------------------------------------------

/// Visible top-level windows of the process, with their kinds.
std::vector<std::pair<HWND, WindowKind>> windowsOf(DWORD processId);

/// Waits for a visible window of that kind; Fatal when none comes (or the process ends).
HWND waitForWindow(const Installer& installer, WindowKind kind);

std::wstring windowText(HWND window);
std::wstring itemText(HWND dialog, int id);
/// The message box's text (its non-empty static control).
std::wstring messageBoxText(HWND box);
/// Ids of the visible buttons of a dialog, in ascending order.
std::vector<int> visibleButtons(HWND dialog);
/// A press of button `id`, as the button itself reports it to its dialog.
void press(HWND dialog, int id);
/// Waits until the window is closed or hidden; Fatal when it stays.
void waitUntilGone(HWND window);
/// The position of the dialog's progress bar (IDC_PROGRESS); -1 when it has none.
int progressPosition(HWND dialog);
/// The lines of a text file, without their CR LF ends; Fatal when it cannot be read.
std::vector<std::string> linesOf(const std::string& path);
/// The text of the folder browser's selected folder in its tree.
std::wstring browserSelection(HWND browser, DWORD processId);

// ---- Files and the registry ------------------------------------------------------------------

/// Every file and folder under `root` by relative name; folders map to "<folder>".
std::map<std::string, std::string> treeOf(const std::string& root);
void copyTree(const std::string& from, const std::string& to);
void removeTree(const std::string& root);
void makeFolder(const std::string& path);
std::string fullPath(const std::string& path);

/// Sets (or, for an empty `text`, deletes) a REG_SZ value under HKEY_CURRENT_USER.
void setRegistryString(const char* key, const char* value, const std::string& text);

}  // namespace e2e
