// The end-to-end driver: runs one scenario of the installer under test and checks what the
// user would see (windows, texts, buttons, boxes), the exit code and the game folder after.
//
// Usage: e2e_driver SCENARIO INSTALLERS FIXTURES WORK
//   INSTALLERS the folder of e2e_installer_<variant>.exe, copies of one installer build with a
//              package attached afterwards: "good", "corrupted" and "second" carry those
//              packages, "no_messages" the good one and no message text
//   FIXTURES   the folder trees written by make_fixtures.py
//   WORK       a folder of this scenario's own, emptied first
// e2e_driver idle: waits without a window; copied under the game's name, it is the game.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "installer_messages.h"
#include "resources/resource_ids.h"
#include "shell/game.h"
#include "shell/install_switches.h"

namespace e2e {
namespace {

/// The installer's text of message `id` (resources/messages.txt), as the W calls read it.
const wchar_t* textOf(install::MessageId id) {
  return reinterpret_cast<const wchar_t*>(install::INSTALLER_MESSAGES[id]);
}

const wchar_t* const MSG_GAME_RUNNING = textOf(install::MSG_GAME_RUNNING);
const wchar_t* const MSG_EXTRACTING = textOf(install::MSG_EXTRACTING);
const wchar_t* const MSG_INSTALLING = textOf(install::MSG_INSTALLING);
const wchar_t* const MSG_CANCEL = textOf(install::MSG_CANCEL);
const wchar_t* const MSG_SUCCESS = textOf(install::MSG_SUCCESS);
const wchar_t* const MSG_CLOSE = textOf(install::MSG_CLOSE);
const wchar_t* const MSG_CORRUPTED = textOf(install::MSG_CORRUPTED);
const wchar_t* const MSG_ALREADY_INSTALLED = textOf(install::MSG_ALREADY_INSTALLED);
const wchar_t* const MSG_CHOOSE_FOLDER = textOf(install::MSG_CHOOSE_FOLDER);
const wchar_t* const MSG_NEWER_INSTALLED = textOf(install::MSG_NEWER_INSTALLED);
const wchar_t* const MSG_WRONG_EDITION = textOf(install::MSG_WRONG_EDITION);
const wchar_t* const MSG_WRITE_ERROR = textOf(install::MSG_WRITE_ERROR);

using install::COMMON_KEY;
using install::GAME_KEY;
constexpr char GAME_FOLDER_NAME[] = "QuillmoorGame";

struct Scenario;

struct Run {
  const Scenario& scenario;
  std::string fixtures;
  std::string game;        // the game folder
  std::string elsewhere;   // an empty folder, the start folder when the game is found elsewhere
  std::string installers;  // the folder of the installer copies
  std::string installer;   // the installer copy of this scenario
  Checks checks;
  std::string work;        // the scenario's own folder, which holds the game folder

  std::string tree(const char* name) const { return fixtures + "\\trees\\" + name; }
  std::string installerOf(const char* variant) const {
    return installers + "\\e2e_installer_" + variant + ".exe";
  }
  /// The game folder as the tree is, but for `checkedApart` (a file that another check reads).
  void expectFolder(const char* treeName, const char* checkedApart = nullptr) {
    std::map<std::string, std::string> folder = treeOf(game);
    if (checkedApart) folder.erase(checkedApart);
    checks.expect(folder == treeOf(tree(treeName)),
                  std::string("the game folder is not as the tree \"") + treeName + "\"");
    checks.expect(treeOf(elsewhere).empty(), "files appeared in the start folder");
  }
};

// ---- Steps that scenarios share -------------------------------------------------------------

/// The progress dialog once it is shown, with its title. (Its class icon cannot be read from
/// another process under Wine; the icon group itself is checked in the executable's format.)
HWND openDialog(Run& run, Installer& installer) {
  HWND dialog = waitForWindow(installer, WindowKind::progressDialog);
  const std::string title = install::DIALOG_TITLE;
  run.checks.expectText(windowText(dialog), std::wstring(title.begin(), title.end()),
                        "dialog title");
  return dialog;
}

/// A box owned by `owner` (null: none) with the given text and buttons.
HWND expectBox(Run& run, Installer& installer, HWND owner, const wchar_t* text,
               std::vector<int> buttons) {
  HWND box = waitForWindow(installer, WindowKind::messageBox);
  run.checks.expectText(messageBoxText(box), text, "box text");
  run.checks.expect(visibleButtons(box) == buttons, "the box's buttons");
  run.checks.expect(GetWindow(box, GW_OWNER) == owner, "the box's owner");
  return box;
}

/// Follows the dialog to its success texts, checking the status texts come in order, then
/// presses "Close".
void installToSuccess(Run& run, Installer& installer, HWND dialog) {
  const std::wstring order[] = {MSG_EXTRACTING, MSG_INSTALLING, MSG_SUCCESS};
  std::vector<std::wstring> seen;
  for (;;) {
    const std::wstring status = itemText(dialog, IDC_STATUS);
    const std::wstring button = itemText(dialog, IDCANCEL);
    if (seen.empty() || seen.back() != status) seen.push_back(status);
    if (status == MSG_SUCCESS && button == MSG_CLOSE) break;
    for (const auto& [window, kind] : windowsOf(installer.processId())) {
      if (kind == WindowKind::messageBox) {
        throw Fatal("unexpected box: " + narrow(messageBoxText(window)));
      }
    }
    DWORD code;
    if (installer.exited(code)) throw Fatal("the installer ended before success");
    Sleep(5);
  }
  std::size_t next = 0;
  for (const std::wstring& status : seen) {
    while (next < 3 && order[next] != status) ++next;
    run.checks.expect(next < 3, "status text out of order: " + narrow(status));
  }
  std::printf("status texts seen:");
  for (const std::wstring& status : seen) std::printf(" \"%s\"", narrow(status).c_str());
  std::printf("\n");

  press(dialog, IDCANCEL);
  run.checks.expect(installer.waitForExit() == 0, "exit code 0 after Close");
}

/// Waits for the end, failing on any progress dialog; returns the exit code.
DWORD exitWithoutDialog(Run& run, Installer& installer) {
  bool dialogSeen = false;
  const DWORD code = installer.waitForExit([&](HWND, WindowKind kind) {
    dialogSeen = dialogSeen || kind == WindowKind::progressDialog;
  });
  run.checks.expect(!dialogSeen, "no progress dialog");
  return code;
}

// ---- Scenarios ------------------------------------------------------------------------------

void success(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  installToSuccess(run, installer, dialog);
  run.expectFolder("fresh_patched");
}

void corrupted(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, MSG_CORRUPTED, {IDOK});
  press(box, IDOK);
  run.checks.expect(installer.waitForExit() == 3, "exit code 3 (failed), as with /S");
  run.expectFolder("fresh");
}

void reinstallQuestion(Run& run, bool yes) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, MSG_ALREADY_INSTALLED, {IDYES, IDNO});
  run.checks.expectText(itemText(dialog, IDC_STATUS), MSG_EXTRACTING, "status during the question");
  press(box, yes ? IDYES : IDNO);
  waitUntilGone(box);
  if (yes) {
    installToSuccess(run, installer, dialog);
    run.expectFolder("stamped_patched");
  } else {
    run.checks.expect(installer.waitForExit() == 4, "exit code 4 (answered No), as with /S");
    run.expectFolder("stamped");
  }
}

void reinstallNo(Run& run) { reinstallQuestion(run, false); }
void reinstallYes(Run& run) { reinstallQuestion(run, true); }

// The question holds the worker before its first check point, so Cancel lands while it works.
void cancel(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, MSG_ALREADY_INSTALLED, {IDYES, IDNO});
  press(dialog, IDCANCEL);
  press(dialog, IDCANCEL);
  Sleep(200);
  run.checks.expectText(itemText(dialog, IDC_STATUS), MSG_EXTRACTING, "status after Cancel");
  run.checks.expectText(itemText(dialog, IDCANCEL), MSG_CANCEL, "button after Cancel");
  press(box, IDYES);
  bool boxAfterCancel = false;
  const DWORD code = installer.waitForExit([&](HWND window, WindowKind kind) {
    boxAfterCancel = boxAfterCancel || (kind == WindowKind::messageBox && window != box);
  });
  run.checks.expect(!boxAfterCancel, "no box after Cancel");
  run.checks.expect(code == 4, "exit code 4 (cancelled), as with /S");
  run.expectFolder("stamped");
}

void gameRunning(Run& run) {
  // A program of ours under the game's name, in another letter case, in a folder of its own.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string gameFolder = fullPath(run.elsewhere + "\\..\\running");
  makeFolder(gameFolder);
  const std::string game = gameFolder + "\\ZoRvA.exe";
  if (!CopyFileA(self, game.c_str(), FALSE)) throw Fatal("cannot copy the game stand-in");
  Process running(game, "idle");

  Installer installer(run.installer, run.game);
  HWND box = expectBox(run, installer, nullptr, MSG_GAME_RUNNING, {IDOK});
  run.checks.expect((GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0,
                    "the notice is system-modal (topmost)");
  press(box, IDOK);
  run.checks.expect(static_cast<int>(exitWithoutDialog(run, installer)) == 1, "exit code 1");
  run.expectFolder("fresh");
}

void noMessageTable(Run& run) {
  Installer installer(run.installer, run.game);
  bool windowSeen = false;
  const DWORD code = installer.waitForExit([&](HWND, WindowKind) { windowSeen = true; });
  run.checks.expect(static_cast<int>(code) == -1, "exit code -1");
  run.checks.expect(!windowSeen, "no window at all");
  run.expectFolder("fresh");
}

void installPath(Run& run) {
  setRegistryString(GAME_KEY, "InstallPath", run.game + "\\zorva.exe");
  Installer installer(run.installer, run.elsewhere);
  HWND dialog = openDialog(run, installer);
  installToSuccess(run, installer, dialog);
  run.expectFolder("fresh_patched");
}

// A named stdcall function: on i686 a lambda does not convert to WNDENUMPROC.
BOOL CALLBACK noteChooseFolderText(HWND child, LPARAM found) {
  if (windowText(child) == MSG_CHOOSE_FOLDER) *reinterpret_cast<bool*>(found) = true;
  return TRUE;
}

/// Starts the installer where it finds no game, so that it opens the browser on "aPaths";
/// returns the browser once it shows the game folder selected.
///
/// Wine's browser now and then leaves a deep folder of drive C unselected, although the
/// installer asked for it. The installer is then ended through the browser's Cancel and
/// started anew, a few times at most; a wrong selection is never confirmed, since OK would
/// patch whatever folder it shows.
std::pair<std::unique_ptr<Installer>, HWND> openBrowser(Run& run) {
  setRegistryString(COMMON_KEY, "aPaths", run.game + "?C:\\windows");
  for (int attempt = 1;; ++attempt) {
    auto installer = std::make_unique<Installer>(run.installer, run.elsewhere);
    HWND browser = waitForWindow(*installer, WindowKind::folderBrowser);
    bool titleShown = false;
    EnumChildWindows(browser, noteChooseFolderText, reinterpret_cast<LPARAM>(&titleShown));
    run.checks.expect(titleShown, "the browser shows the message above its tree");
    std::wstring selected;
    for (int tries = 0; tries < 40 && selected != L"QuillmoorGame"; ++tries, Sleep(50)) {
      selected = browserSelection(browser, installer->processId());
    }
    if (selected == L"QuillmoorGame") return {std::move(installer), browser};
    std::printf("the browser's selection: \"%s\" (attempt %d)\n", narrow(selected).c_str(),
                attempt);
    if (attempt == 8) throw Fatal("the browser never selected the folder of \"aPaths\"");
    press(browser, IDCANCEL);
    installer->waitForExit();
  }
}

void browserOk(Run& run) {
  auto [installer, browser] = openBrowser(run);
  press(browser, IDOK);
  HWND dialog = openDialog(run, *installer);
  installToSuccess(run, *installer, dialog);
  run.expectFolder("fresh_patched");
}

void browserCancel(Run& run) {
  auto [installer, browser] = openBrowser(run);
  press(browser, IDCANCEL);
  run.checks.expect(exitWithoutDialog(run, *installer) == 4, "exit code 4 (no folder chosen)");
  run.expectFolder("fresh");
}

// The same installer build with two packages attached after the build: each installs its own.
void twoPackages(Run& run) {
  const struct {
    const char* variant;
    const char* patchedTree;
  } packages[] = {{"good", "fresh_patched"}, {"second", "fresh_second_patched"}};
  for (const auto& package : packages) {
    removeTree(run.game);
    copyTree(run.tree("fresh"), run.game);
    Installer installer(run.installerOf(package.variant), run.game);
    HWND dialog = openDialog(run, installer);
    installToSuccess(run, installer, dialog);
    run.expectFolder(package.patchedTree);
  }
}

/// A box with OK only that ends the installation, leaving the game as it was, with the exit
/// code a silent run would give.
void failsWithBox(Run& run, const wchar_t* text, const char* treeAfter, int exitCode = 3) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, text, {IDOK});
  press(box, IDOK);
  run.checks.expect(static_cast<int>(installer.waitForExit()) == exitCode,
                    "exit code " + std::to_string(exitCode));
  run.expectFolder(treeAfter);
}

void newerQuestion(Run& run, bool yes) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, MSG_NEWER_INSTALLED, {IDYES, IDNO});
  press(box, yes ? IDYES : IDNO);
  waitUntilGone(box);
  if (yes) {
    installToSuccess(run, installer, dialog);
    run.expectFolder("newer_patched");
  } else {
    run.checks.expect(installer.waitForExit() == 4, "exit code 4 (answered No)");
    run.expectFolder("newer");
  }
}

void newerNo(Run& run) { newerQuestion(run, false); }
void newerYes(Run& run) { newerQuestion(run, true); }
void wrongEdition(Run& run) { failsWithBox(run, MSG_WRONG_EDITION, "foreign"); }
void writeError(Run& run) { failsWithBox(run, MSG_WRITE_ERROR, "blocked"); }

// The rebuilt archive is handed to the host's archive checker (the test e2e.archive_check)
// with the old archive and the record it was rebuilt from.
void archive(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  installToSuccess(run, installer, dialog);
  run.expectFolder("with_archive_patched", "data\\pack.zip");
  const std::string checked = run.work + "\\..\\archive_checked";
  removeTree(checked);
  copyTree(run.fixtures + "\\archive_case", checked);
  if (!CopyFileA((run.game + "\\data\\pack.zip").c_str(), (checked + "\\rebuilt.zip").c_str(),
                 FALSE)) {
    throw Fatal("no rebuilt archive to hand to the checker");
  }
}

// ---- The progress bar ------------------------------------------------------------------------

/// Follows the bar from position `from` until the success texts show and the bar is full; the
/// bar never goes back.
void followBarToSuccess(Run& run, Installer& installer, HWND dialog, int from) {
  int last = from;
  bool wentBack = false, full = false;
  for (DWORD waited = 0; waited < 60000 && !full; waited += 5, Sleep(5)) {
    const int position = progressPosition(dialog);
    if (position < last && !wentBack) {
      wentBack = true;
      run.checks.expect(false, "the bar went back from " + std::to_string(last) + " to " +
                                   std::to_string(position));
    }
    last = std::max(last, position);
    full = position == PROGRESS_RANGE && itemText(dialog, IDC_STATUS) == MSG_SUCCESS;
    DWORD code;
    if (installer.exited(code)) throw Fatal("the installer ended before success");
  }
  run.checks.expect(full, "the bar is not full at success (" + std::to_string(last) + ")");
}

// The question holds the worker once the decoding has begun: the bar shows the decoding's share
// while it waits, then rises through the installation to full.
void progressBar(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  run.checks.expect(progressPosition(dialog) >= 0, "the dialog has a progress bar");
  HWND box = expectBox(run, installer, dialog, MSG_ALREADY_INSTALLED, {IDYES, IDNO});
  int atQuestion = 0;
  for (int tries = 0; tries < 250 && atQuestion == 0; ++tries, Sleep(20)) {
    atQuestion = progressPosition(dialog);
  }
  std::printf("the bar during the question: %d of %d\n", atQuestion, PROGRESS_RANGE);
  run.checks.expect(atQuestion > 0 && atQuestion < PROGRESS_RANGE,
                    "the bar does not show the decoding during the question");
  press(box, IDYES);
  followBarToSuccess(run, installer, dialog, atQuestion);
  press(dialog, IDCANCEL);
  run.checks.expect(installer.waitForExit() == 0, "exit code 0 after Close");
  run.expectFolder("stamped_patched");
}

// Close pressed the moment the success text shows closes the dialog, every time.
void closeAtSuccess(Run& run) {
  for (int round = 0; round < 3; ++round) {
    removeTree(run.game);
    copyTree(run.tree("fresh"), run.game);
    Installer installer(run.installer, run.game);
    HWND dialog = openDialog(run, installer);
    // No pause between the reads: the press must come as soon as the text shows.
    const ULONGLONG started = GetTickCount64();
    while (itemText(dialog, IDC_STATUS) != MSG_SUCCESS) {
      DWORD code;
      if (installer.exited(code) || GetTickCount64() - started > 60000) {
        throw Fatal("no success text");
      }
    }
    press(dialog, IDCANCEL);
    run.checks.expect(installer.waitForExit() == 0, "exit code 0 after one Close");
    run.expectFolder("fresh_patched");
  }
}

// ---- Switches -------------------------------------------------------------------------------

/// Waits for the end, failing on any window at all; returns the exit code.
int exitWithoutWindow(Run& run, Installer& installer) {
  bool windowSeen = false;
  const DWORD code = installer.waitForExit([&](HWND, WindowKind) { windowSeen = true; });
  run.checks.expect(!windowSeen, "no window");
  return static_cast<int>(code);
}

std::string logPath(const Run& run) { return run.work + "\\install.log"; }

/// The /LOG switch naming this scenario's log, quoted.
std::string logSwitch(const Run& run) { return "/LOG=\"" + logPath(run) + "\""; }

/// Whether a line of the log is one of a run's steps, not its header or its summary of
/// changes (which the scenario log_appended checks).
bool isStep(const std::string& line) {
  for (const char* start : {"==== ", "Game folder: ", "Changed: ", "Replaced: ", "Added: ",
                            "Rebuilt: ", "Deleted: "}) {
    if (line.rfind(start, 0) == 0) return false;
  }
  return true;
}

void expectLog(Run& run, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = linesOf(logPath(run));
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& line) {
                return !isStep(line);
              }), lines.end());
  std::string shown;
  for (const std::string& line : lines) shown += "\n  | " + line;
  run.checks.expect(lines == expected, "the log differs:" + shown);
}

std::string nothingChanged(const Run& run) {
  return "Nothing of the game was changed in " + run.game + ".";
}

void silent(Run& run) {
  Installer installer(run.installer, run.game, "/S");
  run.checks.expect(exitWithoutWindow(run, installer) == 0, "exit code 0");
  run.expectFolder("fresh_patched");
}

// Started elsewhere, the folder given last: the question is answered Yes in the log.
void silentFolderLog(Run& run) {
  Installer installer(run.installer, run.elsewhere, "/S " + logSwitch(run) + " /D=" + run.game);
  run.checks.expect(exitWithoutWindow(run, installer) == 0, "exit code 0");
  run.expectFolder("stamped_patched");
  expectLog(run, {narrow(MSG_EXTRACTING), narrow(MSG_ALREADY_INSTALLED) + " [y/n] y",
                  narrow(MSG_INSTALLING), narrow(MSG_SUCCESS)});
}

void silentFailure(Run& run) {
  Installer installer(run.installer, run.game, "/s " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 3, "exit code 3 (failed)");
  run.expectFolder("foreign");
  expectLog(run, {narrow(MSG_EXTRACTING), "Error: " + narrow(MSG_WRONG_EDITION),
                  nothingChanged(run)});
}

void silentGameRunning(Run& run) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string gameFolder = fullPath(run.elsewhere + "\\..\\running");
  makeFolder(gameFolder);
  const std::string game = gameFolder + "\\zorva.exe";
  if (!CopyFileA(self, game.c_str(), FALSE)) throw Fatal("cannot copy the game stand-in");
  Process running(game, "idle");

  Installer installer(run.installer, run.game, "/S " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 1, "exit code 1");
  run.expectFolder("fresh");
  expectLog(run, {"Error: " + narrow(MSG_GAME_RUNNING), "Nothing of the game was changed."});
}

// Silent, nothing finds the game and no browser may open.
void silentNoFolder(Run& run) {
  Installer installer(run.installer, run.elsewhere, "/S " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 4, "exit code 4 (no folder)");
  run.expectFolder("fresh");
  expectLog(run, {"Nothing was done: no game folder was chosen."});
}

/// An ASCII text as the W calls read it.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool contains(const std::wstring& text, const std::string& part) {
  return text.find(std::wstring(part.begin(), part.end())) != std::wstring::npos;
}

// Command lines refused before anything is done: without /S a box names the argument at fault
// and lists what is accepted; with /S nothing is shown and the log (when it can be written)
// says why. Exit code 2 either way, and the game as it was.
void refusedSwitches(Run& run) {
  const std::string notAFolder = run.game + "\\zorva.exe\\patch.log";
  const std::string noGame = ": the folder holds no zorva.exe and data\\game.ini";
  const struct {
    std::string line;
    std::string reason;  // what the refusal says of the argument at fault
    bool logUsable;      // a /LOG beside it can take the reason
  } rows[] = {
      {"/X", "unknown switch \"/X\"", true},
      {"\"/SILENT\"", "unknown switch \"/SILENT\"", true},
      {run.game, "\"" + run.game + "\" is no switch", true},
      {"/D=", "/D= names no folder", true},
      {"\"/D=\"", "/D= names no folder", true},
      {"/D=" + run.elsewhere, "/D=" + run.elsewhere + noGame, true},
      {"\"/D=" + run.elsewhere + "\"", "/D=" + run.elsewhere + noGame, true},
      {"/LOG=", "/LOG= names no file", false},
      {"/LOG=" + notAFolder, "/LOG=" + notAFolder + ": the file cannot be created", false},
      {"\"/LOG=" + notAFolder + "\"", "/LOG=" + notAFolder + ": the file cannot be created", false},
  };
  for (const auto& row : rows) {
    const std::string refusal = "The command line is refused: " + row.reason;
    {
      Installer installer(run.installer, run.game, row.line);
      HWND box = waitForWindow(installer, WindowKind::messageBox);
      const std::wstring text = messageBoxText(box);
      run.checks.expect(contains(text, refusal), "the box names the fault of: " + row.line +
                                                     "\n  | " + narrow(text));
      run.checks.expect(text.find(wide(install::INSTALL_USAGE)) != std::wstring::npos,
                        "the box lists the switches accepted, for: " + row.line);
      press(box, IDOK);
      run.checks.expect(exitWithoutDialog(run, installer) == 2, "exit code 2 for: " + row.line);
    }
    DeleteFileA(logPath(run).c_str());
    const std::string silentLine = "/S " + (row.logUsable ? logSwitch(run) + " " : "") + row.line;
    Installer installer(run.installer, run.game, silentLine);
    run.checks.expect(exitWithoutWindow(run, installer) == 2, "exit code 2 for: " + silentLine);
    if (row.logUsable) {
      const std::vector<std::string> lines = linesOf(logPath(run));
      const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("Error: " + refusal) == 0;
      });
      run.checks.expect(logged, "the log names the fault of: " + silentLine);
    }
  }
  run.expectFolder("fresh");
}

// Each switch quoted as a whole, as a launcher passes an argument with spaces, and not: the
// game folder and the log's have a space in their names, and the log's folder is missing.
void quotedSwitches(Run& run) {
  run.game = run.work + "\\Quill moor";
  const std::string logFolder = run.work + "\\my logs";
  const std::string log = logFolder + "\\patch.log";
  const struct {
    std::string line;
    bool fromElsewhere;  // started outside the game folder, which /D= names
  } rows[] = {
      {"/S", false},
      {"\"/S\"", false},
      {"/S /D=" + run.game, true},
      {"/S /D=\"" + run.game + "\"", true},
      {"\"/D=" + run.game + "\" /S", true},
      {"/S /LOG=\"" + log + "\"", false},
      {"\"/LOG=" + log + "\" /S", false},
      {"\"/S\" \"/LOG=" + log + "\" \"/D=" + run.game + "\"", true},
  };
  for (const auto& row : rows) {
    removeTree(run.game);
    removeTree(logFolder);
    copyTree(run.tree("fresh"), run.game);
    Installer installer(run.installer, row.fromElsewhere ? run.elsewhere : run.game, row.line);
    run.checks.expect(exitWithoutWindow(run, installer) == 0, "exit code 0 for: " + row.line);
    run.expectFolder("fresh_patched");
    if (row.line.find("/LOG=") != std::string::npos) {
      const std::vector<std::string> lines = linesOf(log);
      run.checks.expect(std::find(lines.begin(), lines.end(), narrow(MSG_SUCCESS)) != lines.end(),
                        "the log, in a folder made for it, tells the success of: " + row.line);
    }
  }
}

// /? shows the switches in a box and does nothing else.
void usage(Run& run) {
  Installer installer(run.installer, run.game, "/?");
  HWND box = waitForWindow(installer, WindowKind::messageBox);
  const std::string title = install::DIALOG_TITLE;
  run.checks.expectText(windowText(box), std::wstring(title.begin(), title.end()), "box title");
  run.checks.expectText(messageBoxText(box), wide(install::INSTALL_USAGE), "the usage");
  run.checks.expect(visibleButtons(box) == std::vector<int>{IDOK}, "OK only");
  press(box, IDOK);
  run.checks.expect(exitWithoutDialog(run, installer) == 0, "exit code 0");
  run.expectFolder("fresh");
}

// The log beside the dialog: the user's No is logged, and the exit code is a silent run's.
void logWithDialog(Run& run) {
  Installer installer(run.installer, run.game, logSwitch(run));
  HWND dialog = openDialog(run, installer);
  HWND box = expectBox(run, installer, dialog, MSG_ALREADY_INSTALLED, {IDYES, IDNO});
  press(box, IDNO);
  run.checks.expect(installer.waitForExit() == 4, "exit code 4 (answered No)");
  run.expectFolder("stamped");
  expectLog(run, {narrow(MSG_EXTRACTING), narrow(MSG_ALREADY_INSTALLED) + " [y/n] n",
                  nothingChanged(run)});
}

// One log file for two runs: each run opens with its time, the installer's patch version, the
// game folder and its versions, and ends with what it changed.
void logAppended(Run& run) {
  for (int round = 0; round < 2; ++round) {
    Installer installer(run.installer, run.game, "/S " + logSwitch(run));
    run.checks.expect(exitWithoutWindow(run, installer) == 0, "exit code 0");
  }
  run.expectFolder("fresh_patched");
  const std::string extracting = narrow(MSG_EXTRACTING), installing = narrow(MSG_INSTALLING);
  const std::string success = narrow(MSG_SUCCESS);
  const std::vector<std::string> expected = {
      "", "Game folder: " + run.game + ", version 0 (no curver.txt) -> 15", extracting,
      installing, success, "Changed: 1 file replaced, 1 added, 0 archives rebuilt, 1 deleted.",
      "Replaced: readme.txt", "Added: data\\textures\\new.dat", "Deleted: old.txt",
      "", "Game folder: " + run.game + ", version 15 -> 15", extracting,
      narrow(MSG_ALREADY_INSTALLED) + " [y/n] y", installing, success,
      "Changed: 2 files replaced, 0 added, 0 archives rebuilt, 0 deleted.",
      "Replaced: readme.txt, data\\textures\\new.dat"};
  std::vector<std::string> lines = linesOf(logPath(run));
  // The header's time differs from run to run: "==== YYYY-MM-DD hh:mm:ss: <installer>".
  const std::string installer = ": Quillmoor patch installer, patch version 15";
  for (std::string& line : lines) {
    if (line.rfind("==== ", 0) != 0) continue;
    const bool dated = line.size() == 5 + 19 + installer.size() && line[9] == '-' &&
                       line[18] == ':' && line.compare(24, std::string::npos, installer) == 0;
    run.checks.expect(dated, "a run's first line: " + line);
    line.clear();
  }
  std::string shown;
  for (const std::string& line : lines) shown += "\n  | " + line;
  run.checks.expect(lines == expected, "the log of two runs differs:" + shown);
}

// A failed file operation is named with the system's reason on the error's own line.
void silentWriteError(Run& run) {
  Installer installer(run.installer, run.game, "/S " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 3, "exit code 3 (failed)");
  run.expectFolder("blocked");
  const std::vector<std::string> lines = linesOf(logPath(run));
  const std::string error = "Error: " + narrow(MSG_WRITE_ERROR) + " (";
  const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(error, 0) == 0 && line.find(" could not be ") != std::string::npos;
  });
  std::string shown;
  for (const std::string& line : lines) shown += "\n  | " + line;
  run.checks.expect(named, "the error's line names the file and the reason:" + shown);
}

// The dry run: what the patch would change, in a box without /S and into the log with it; the
// game stays as it was, and a refusal has the exit code an installation would have.
void check(Run& run) {
  const std::vector<std::string> planned = {
      "  replace  readme.txt", "  add      data\\textures\\new.dat", "  delete   old.txt",
      "  version  0 -> 15", "The installation would go ahead.", nothingChanged(run)};
  {
    Installer installer(run.installer, run.game, "/CHECK");
    HWND box = waitForWindow(installer, WindowKind::messageBox);
    const std::wstring text = messageBoxText(box);
    for (const std::string& line : planned) {
      run.checks.expect(contains(text, line), "the box says: " + line + "\n  | " + narrow(text));
    }
    press(box, IDOK);
    run.checks.expect(exitWithoutDialog(run, installer) == 0, "exit code 0");
  }
  {
    Installer installer(run.installer, run.elsewhere, "\"/CHECK\" /S " + logSwitch(run) +
                                                          " /D=" + run.game);
    run.checks.expect(exitWithoutWindow(run, installer) == 0, "exit code 0, silent");
    const std::vector<std::string> lines = linesOf(logPath(run));
    for (const std::string& line : planned) {
      run.checks.expect(std::find(lines.begin(), lines.end(), line) != lines.end(),
                        "the log says: " + line);
    }
  }
  run.expectFolder("fresh");

  // A game of another edition: refused, as the installation would be.
  removeTree(run.game);
  copyTree(run.tree("foreign"), run.game);
  DeleteFileA(logPath(run).c_str());
  Installer installer(run.installer, run.game, "/S /CHECK " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 3, "exit code 3 (would be refused)");
  const std::vector<std::string> lines = linesOf(logPath(run));
  const std::string refused = "The installation would be refused: " + narrow(MSG_WRONG_EDITION);
  run.checks.expect(std::find(lines.begin(), lines.end(), refused) != lines.end(),
                    "the log says: " + refused);
  run.expectFolder("foreign");
}

// ---- Differences --------------------------------------------------------------------------

// The engine is patched from the player's copy by its difference.
void difference(Run& run) {
  Installer installer(run.installer, run.game);
  HWND dialog = openDialog(run, installer);
  installToSuccess(run, installer, dialog);
  run.expectFolder("with_engine_patched");
}

/// What the installer says of an engine that is not the copy the patch updates.
const std::string NOT_THE_SOURCE =
    "data\\engine.dll is not the copy of version 14 that this patch updates to version 15";

void differenceNotTheSource(Run& run) {
  const std::string text = "This patch cannot be installed: " + NOT_THE_SOURCE +
                           ". The file has been changed, or belongs to another version of the "
                           "game. Nothing of the game was changed.";
  const std::wstring wide(text.begin(), text.end());
  failsWithBox(run, wide.c_str(), "engine_changed", 5);
}

void silentDifferenceNotTheSource(Run& run) {
  Installer installer(run.installer, run.game, "/S " + logSwitch(run));
  run.checks.expect(exitWithoutWindow(run, installer) == 5, "exit code 5 (not the source)");
  run.expectFolder("engine_changed");
  const std::vector<std::string> lines = linesOf(logPath(run));
  run.checks.expect(!lines.empty() && lines.back() == "Nothing of the game was changed in " +
                                                          run.game + ": " + NOT_THE_SOURCE + ".",
                    "the log's last line names the engine and the versions");
}

// ---- The table ------------------------------------------------------------------------------

struct Scenario {
  const char* name;
  const char* variant;   // which installer build
  const char* gameTree;  // the game folder before the run
  void (*run)(Run&);
  // Wine's folder browser cannot open folders on the drive that maps the Linux root (its
  // volume cannot be queried); these scenarios keep their folders in the prefix's drive C.
  bool onDriveC;
};

const Scenario SCENARIOS[] = {
#define SCENARIO(name, function, variant, gameTree, onDriveC) \
  {#name, variant, gameTree, function, onDriveC},
#include "scenarios.def"
#undef SCENARIO
};

int runScenario(const Scenario& scenario, const std::string& installers,
                const std::string& fixtures, std::string work) {
  if (scenario.onDriveC) work = std::string("C:\\e2e\\") + scenario.name;
  Run run{scenario, fixtures, work + "\\" + GAME_FOLDER_NAME, work + "\\start", installers, "", {},
          work};
  run.installer = run.installerOf(scenario.variant);
  int result = 1;
  try {
    removeTree(work);
    makeFolder(work);
    makeFolder(run.elsewhere);
    copyTree(run.tree(scenario.gameTree), run.game);
    // Only the scenarios that name the folder in the registry find it there.
    setRegistryString(GAME_KEY, "InstallPath", "");
    setRegistryString(COMMON_KEY, "aPaths", "");
    scenario.run(run);
    result = run.checks.passed() ? 0 : 1;
  } catch (const Fatal& failure) {
    std::printf("FAILED: %s\n", failure.what());
  }
  setRegistryString(GAME_KEY, "InstallPath", "");
  setRegistryString(COMMON_KEY, "aPaths", "");
  std::printf("%s: %s\n", scenario.name, result == 0 ? "passed" : "FAILED");
  return result;
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "idle") == 0) {
    Sleep(120000);
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: e2e_driver SCENARIO INSTALLERS FIXTURES WORK\n");
    return 2;
  }
  for (const e2e::Scenario& scenario : e2e::SCENARIOS) {
    if (std::strcmp(scenario.name, argv[1]) == 0) {
      return e2e::runScenario(scenario, e2e::fullPath(argv[2]), e2e::fullPath(argv[3]),
                              e2e::fullPath(argv[4]));
    }
  }
  std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
  return 2;
}
