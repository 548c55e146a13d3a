// The running-game check and its notice on Windows: every process's executable base name,
// compared with the game's.
// psapi.dll's own entry points, present on every Windows version the installer runs on.
#define PSAPI_VERSION 1
#include <windows.h>
#include <psapi.h>

#include "package/messages.h"
#include "platform/ascii_case.h"
#include "shell/window_dialog_win32.h"
#include "shell/front_end.h"

namespace install {

namespace {

constexpr char GAME_EXE_NAME[] = "zorva.exe";
constexpr DWORD MAX_PROCESS_IDS = 1024;

}  // namespace

bool isGameRunning() {
  DWORD ids[MAX_PROCESS_IDS];
  DWORD returned = 0;
  // A process list that cannot be had counts as "the game is not running".
  if (!EnumProcesses(ids, sizeof ids, &returned)) return false;
  const DWORD count = returned / sizeof ids[0];
  for (DWORD i = 0; i < count; ++i) {
    if (ids[i] == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!process) continue;
    // A name that cannot be read stays empty and matches nothing. One byte is held back so
    // that a truncated name still ends in a terminator.
    char name[1024] = {};
    GetModuleBaseNameA(process, nullptr, name, sizeof name - 1);
    const bool isGame = platform::equalIgnoringAsciiCase(name, GAME_EXE_NAME);
    CloseHandle(process);
    if (isGame) return true;
  }
  return false;
}

void showGameRunningNotice(const char16_t* text) {
  MessageBoxW(nullptr, wide(text), wide(ERROR_CAPTION),
              MB_OK | MB_SYSTEMMODAL);
}

}  // namespace install
