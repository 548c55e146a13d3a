// The running processes on Linux: every process in /proc, by the names it shows there. A
// program started natively has its own executable; under Wine the executable is Wine's
// loader, but Wine names the process after the Windows program (its comm) and rewrites argv[0]
// to the program's Windows path (C:\Games\zorva.exe, Z:\home\...).
#include "platform/platform.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ascii_case.h"

namespace platform {

namespace {

constexpr std::size_t NAME_BUFFER_SIZE = 1024;

/// True when the last component of `path` ('/' or '\' separated) is `name` in any letter
/// case.
bool namesExecutable(const std::string& path, const char* name) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view base =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  return equalIgnoringAsciiCase(base, name);
}

/// The start of a /proc file, up to its first NUL or line end; "" when it cannot be read.
std::string readProcField(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       std::fclose);
  if (!file) return "";
  char buffer[NAME_BUFFER_SIZE] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file.get());
  std::string text(buffer, got);
  return text.substr(0, text.find_first_of(std::string("\0\n", 2)));
}

/// True for a process that has ended and not been reaped yet (a zombie), or is ending: its
/// state, the field after the parenthesised name in /proc/<pid>/stat, is Z, X or x.
bool hasEnded(const std::string& folder) {
  const std::string stat = readProcField(folder + "/stat");
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) return false;
  const char state = stat[nameEnd + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

bool processRuns(const std::string& folder, const char* name) {
  // A process that has ended holds nothing open, whatever its name still says.
  if (hasEnded(folder)) return false;
  if (namesExecutable(readProcField(folder + "/comm"), name)) return true;
  if (namesExecutable(readProcField(folder + "/cmdline"), name)) return true;
  // Only for processes of our own user (or as root): the link needs the right to trace.
  char target[NAME_BUFFER_SIZE];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  std::string exe(target, static_cast<std::size_t>(length));
  constexpr char DELETED[] = " (deleted)";
  if (exe.size() > sizeof DELETED - 1 &&
      exe.compare(exe.size() - (sizeof DELETED - 1), std::string::npos, DELETED) == 0) {
    exe.resize(exe.size() - (sizeof DELETED - 1));
  }
  return namesExecutable(exe, name);
}

}  // namespace

bool isProcessRunning(const char* executableName) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  // Without a process list nothing counts as running.
  if (!proc) return false;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (processRuns("/proc/" + name, executableName)) return true;
  }
  return false;
}

}  // namespace platform
