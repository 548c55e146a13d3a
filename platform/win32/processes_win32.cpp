// The running processes on Windows: every process's executable base name.
#include "platform/platform.h"

// psapi.dll's own entry points, present on every Windows version the installer runs on.
#define PSAPI_VERSION 1
#include <windows.h>
#include <psapi.h>

#include "platform/ascii_case.h"

namespace platform {

namespace {

constexpr DWORD MAX_PROCESS_IDS = 1024;

}  // namespace

bool isProcessRunning(const char* executableName) {
  DWORD ids[MAX_PROCESS_IDS];
  DWORD returned = 0;
  // A process list that cannot be had counts as "nothing runs".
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
    const bool named = equalIgnoringAsciiCase(name, executableName);
    CloseHandle(process);
    if (named) return true;
  }
  return false;
}

}  // namespace platform
