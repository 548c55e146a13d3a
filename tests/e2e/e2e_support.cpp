// Processes, windows, folders and registry values for the end-to-end driver.
#include "e2e_support.h"
#include "package/messages.h"
#include "resources/resource_ids.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {

namespace {

// Generous: the first start of a Wine prefix alone takes several seconds.
constexpr DWORD WAIT_LIMIT_MS = 60000;
// The waits add up only these sleeps, so 60000 / 20 gives 3000 rounds. Time spent looking at
// windows comes on top, and the real limit is somewhat longer.
constexpr DWORD POLL_MS = 20;

std::wstring className(HWND window) {
  // Zero-filled, so a window that has already gone yields an empty name, which matches no class.
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Window enumeration callbacks are named stdcall functions: on i686 a lambda does not convert
// to WNDENUMPROC.
BOOL CALLBACK collectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// EnumChildWindows descends through all levels, so controls nested inside other controls are found
// too.
std::vector<HWND> children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, collectChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Standard dialogs and message boxes share the class #32770, so the content decides: first the
// status control, then a tree view, and the title last. A dialog caught before its controls or
// title exist can come out as other; waitForWindow simply asks again at its next poll.
WindowKind kindOf(HWND window) {
  if (className(window) != L"#32770") return WindowKind::other;
  if (GetDlgItem(window, IDC_STATUS)) return WindowKind::progressDialog;
  for (HWND child : children(window)) {
    if (className(child) == L"SysTreeView32") return WindowKind::folderBrowser;
  }
  // The installer's boxes are titled "Error", but for the usage's, titled as the dialog.
  const wchar_t* caption = reinterpret_cast<const wchar_t*>(install::ERROR_CAPTION);
  const std::string title = install::DIALOG_TITLE;
  const std::wstring text = windowText(window);
  return text == caption || text == std::wstring(title.begin(), title.end())
             ? WindowKind::messageBox
             : WindowKind::other;
}

// Binary mode keeps CR LF pairs and zero bytes as they are, so file contents can be compared
// exactly.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Fatal("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that cannot be listed, or does not exist, gives no visits and no error. treeOf then
// returns an empty map, and removeTree has nothing to delete.
template <typename Visit>
void forEachEntry(const std::string& folder, Visit visit) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Both names lead back to this folder or its parent; visiting them would make the recursive
    // callers run without end.
    if (name == "." || name == "..") continue;
    visit(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Keys are paths relative to the first root. A file b.txt in folder a gives "a" with the value
// "<folder>" and "a\b.txt" with the file's bytes, so empty folders show up in a comparison as
// well.
void collectTree(const std::string& root, const std::string& prefix,
                 std::map<std::string, std::string>& tree) {
  forEachEntry(root, [&](const std::string& name, bool isFolder) {
    const std::string path = root + "\\" + name;
    if (isFolder) {
      tree[prefix + name] = "<folder>";
      collectTree(path, prefix + name + "\\", tree);
    } else {
      tree[prefix + name] = readBytes(path);
    }
  });
}

}  // namespace

// A failed check is counted and the run goes on, whereas Fatal is thrown where continuing makes no
// sense. The flush keeps the message even if the driver is ended later.
void Checks::expect(bool condition, const std::string& what) {
  if (condition) return;
  ++failures_;
  std::printf("FAILED: %s\n", what.c_str());
  std::fflush(stdout);
}

void Checks::expectText(const std::wstring& actual, const std::wstring& expected,
                        const char* what) {
  expect(actual == expected,
         std::string(what) + ": \"" + narrow(actual) + "\", expected \"" + narrow(expected) + "\"");
}

// For messages only, since different texts can become equal: each UTF-16 unit from 0x80 up turns
// into one '?', so a surrogate pair gives two.
std::string narrow(const std::wstring& text) {
  std::string result;
  for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

// ---- Processes ---------------------------------------------------------------------------

Installer::Installer(const std::string& executable, const std::string& folder,
                     const std::string& arguments) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + executable + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  if (!CreateProcessA(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process_)) {
    throw Fatal("cannot start " + executable);
  }
}

Installer::~Installer() {
  // A process still running here is ended by force, so a test that throws leaves no installer
  // behind. Termination is asynchronous; the second wait gives the process up to five seconds to
  // let go of its files.
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

// Sets code only when it returns true. Waiting on the handle avoids mistaking a real exit code of
// 259 for STILL_ACTIVE.
bool Installer::exited(DWORD& code) const {
  if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_.hProcess, &code);
  return true;
}

// The watch sees every visible window again at each poll, so it must cope with repeated calls for
// the same one. Windows that open and close between two polls are missed.
DWORD Installer::waitForExit(const std::function<void(HWND, WindowKind)>& watch) {
  for (DWORD waited = 0; waited < WAIT_LIMIT_MS; waited += POLL_MS) {
    DWORD code;
    if (exited(code)) return code;
    if (watch) {
      for (const auto& [window, kind] : windowsOf(processId())) watch(window, kind);
    }
    Sleep(POLL_MS);
  }
  throw Fatal("the installer did not end");
}

Process::Process(const std::string& executable, const std::string& arguments) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string commandLine = "\"" + executable + "\" " + arguments;
  if (!CreateProcessA(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process_)) {
    throw Fatal("cannot start " + executable);
  }
  // Returns once the program waits for input, or after five seconds; the result is ignored, so a
  // slow start is no error.
  WaitForInputIdle(process_.hProcess, 5000);
}

Process::~Process() {
  TerminateProcess(process_.hProcess, 0);
  WaitForSingleObject(process_.hProcess, 5000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

// ---- Windows ------------------------------------------------------------------------------

namespace {

// Carries the process to look for in, and its windows out, through the single LPARAM of the
// callback.
struct WindowSearch {
  DWORD processId;
  std::vector<std::pair<HWND, WindowKind>> found;
};

BOOL CALLBACK collectVisibleWindowOf(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    search->found.emplace_back(window, kindOf(window));
  }
  return TRUE;
}

}  // namespace

// A snapshot: a window in the list may close before the caller uses it.
std::vector<std::pair<HWND, WindowKind>> windowsOf(DWORD processId) {
  WindowSearch search{processId, {}};
  EnumWindows(collectVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitForWindow(const Installer& installer, WindowKind kind) {
  for (DWORD waited = 0; waited < WAIT_LIMIT_MS; waited += POLL_MS) {
    for (const auto& [window, found] : windowsOf(installer.processId())) {
      if (found == kind) return window;
    }
    DWORD code;
    // An early exit ends the wait at once instead of using up the whole limit. The cast shows a
    // code such as 0xFFFFFFFF as -1.
    if (installer.exited(code)) {
      throw Fatal("the installer ended (exit code " + std::to_string(static_cast<int>(code)) +
                  ") before the expected window appeared");
    }
    Sleep(POLL_MS);
  }
  throw Fatal("the expected window did not appear");
}

std::wstring windowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring itemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

std::wstring messageBoxText(HWND box) {
  for (HWND child : children(box)) {
    if (_wcsicmp(className(child).c_str(), L"Static") != 0) continue;
    wchar_t text[2048] = {};
    // GetWindowTextW cannot fetch a control's text from another process, but WM_GETTEXT is carried
    // across by the system.
    SendMessageW(child, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    // A box with an icon has a static control without text, so the search goes on to the first one
    // that has some.
    if (text[0]) return text;
  }
  return L"";
}

std::vector<int> visibleButtons(HWND dialog) {
  std::vector<int> ids;
  for (HWND child : children(dialog)) {
    if (_wcsicmp(className(child).c_str(), L"Button") == 0 && IsWindowVisible(child)) {
      ids.push_back(GetDlgCtrlID(child));
    }
  }
  // Sorted, so that the result does not depend on the order of the controls in the dialog.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Posted, not sent: a handler that opens a modal box would otherwise block the driver until that
// box closes. The message goes straight to the dialog, so even a disabled button's command
// arrives.
void press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A hidden window counts as gone, even if its handle is still valid.
void waitUntilGone(HWND window) {
  for (DWORD waited = 0; waited < WAIT_LIMIT_MS; waited += POLL_MS) {
    if (!IsWindow(window) || !IsWindowVisible(window)) return;
    Sleep(POLL_MS);
  }
  throw Fatal("a window did not close: " + narrow(windowText(window)));
}

// Returns -1 without a progress bar, which keeps that case apart from position 0.
int progressPosition(HWND dialog) {
  HWND bar = GetDlgItem(dialog, IDC_PROGRESS);
  if (!bar) return -1;
  return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}

// The bytes "a\r\n\r\nb\r\n" give "a", "" and "b": empty lines stay, and the final line break adds
// none.
std::vector<std::string> linesOf(const std::string& path) {
  std::istringstream text(readBytes(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::wstring browserSelection(HWND browser, DWORD processId) {
  HWND tree = nullptr;
  for (HWND child : children(browser)) {
    if (className(child) == L"SysTreeView32") tree = child;
  }
  if (!tree) return L"";
  const auto item = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return L"";
  // The item's text lives in the browser's process: the request and its answer travel
  // through memory allocated there.
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                               processId);
  if (!process) return L"";
  constexpr int TEXT_UNITS = 260;
  // One block holds the request, followed directly by room for 260 UTF-16 units of text.
  auto* remote = static_cast<char*>(VirtualAllocEx(
      process, nullptr, sizeof(TVITEMW) + TEXT_UNITS * sizeof(wchar_t), MEM_COMMIT,
      PAGE_READWRITE));
  std::wstring result;
  if (remote) {
    TVITEMW request{};
    request.mask = TVIF_TEXT;
    request.hItem = item;
    // The tree view writes through this pointer in its own process, so it must be the remote
    // address, not that of the local buffer. TVITEMW contains pointers, so its layout matches only
    // if both processes have the same bitness.
    request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    request.cchTextMax = TEXT_UNITS;
    wchar_t text[TEXT_UNITS] = {};
    // The order matters: write the request, let the tree view fill in the text, then read it back.
    // Reading 520 - 2 = 518 bytes leaves the last unit zero, so the text always ends.
    if (WriteProcessMemory(process, remote, &request, sizeof request, nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process, remote + sizeof(TVITEMW), text, sizeof text - 2, nullptr)) {
      result = text;
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return result;
}

// ---- Files and the registry ----------------------------------------------------------------

std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  collectTree(root, "", tree);
  return tree;
}

// The target folder comes first, so that files have a place to go and empty folders are copied
// too. Existing files are overwritten.
void copyTree(const std::string& from, const std::string& to) {
  makeFolder(to);
  forEachEntry(from, [&](const std::string& name, bool isFolder) {
    if (isFolder) {
      copyTree(from + "\\" + name, to + "\\" + name);
    } else if (!CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE)) {
      throw Fatal("cannot copy " + from + "\\" + name);
    }
  });
}

// Works from the inside out, because RemoveDirectoryA takes only empty folders. Failures are not
// reported.
void removeTree(const std::string& root) {
  forEachEntry(root, [&](const std::string& name, bool isFolder) {
    const std::string path = root + "\\" + name;
    if (isFolder) {
      removeTree(path);
    } else {
      // DeleteFileA refuses read-only files, so the attribute is cleared first.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  });
  RemoveDirectoryA(root.c_str());
}

void makeFolder(const std::string& path) {
  const std::size_t parent = path.find_last_of('\\');
  // Parents are made first. In "C:\a\b" the last backslash is at 4, so "C:\a" is made before; in
  // "C:\a" it is at 2, and the drive root is left alone.
  if (parent != std::string::npos && parent > 2) makeFolder(path.substr(0, parent));
  if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  throw Fatal("cannot create " + path);
}

std::string fullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // On success the length excludes the final zero; if the buffer is too small, it is the size
  // needed, hence the upper check. The path itself need not exist.
  if (length == 0 || length >= MAX_PATH) throw Fatal("no full path for " + path);
  return std::string(full, length);
}

void setRegistryString(const char* keyPath, const char* value, const std::string& text) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    throw Fatal(std::string("cannot open HKCU\\") + keyPath);
  }
  // Empty text removes the value, so a test can restore the state without it.
  if (text.empty()) {
    RegDeleteValueA(key, value);
  } else {
    // REG_SZ data includes the final zero: "abc" is stored as 4 bytes.
    RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  }
  RegCloseKey(key);
}

}  // namespace e2e
