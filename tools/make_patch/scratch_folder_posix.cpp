// Scratch folders by mkdtemp, and a thread that takes SIGINT and SIGTERM by sigwait, so that
// the removal runs as ordinary code rather than inside a signal handler.
#include "tools/make_patch/scratch_folder.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "tools/make_patch/game_folder_scan.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// The signal thread has no other way to reach the folders of the objects alive, so they are
// listed here, under this lock, which also holds signals off while taken.
std::mutex registryLock;
std::set<fs::path>& liveFolders() {
  static std::set<fs::path> folders;
  return folders;
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

[[noreturn]] void removeAndStop(int caught) {
  cancelWorkForStop();
  {
    const std::lock_guard<std::mutex> hold(registryLock);
    for (const fs::path& folder : liveFolders()) {
      // A thread still at work may add a file while the folder is emptied: a few rounds.
      std::error_code ignored;
      for (int round = 0; round < 5 && fs::exists(folder, ignored); ++round) fs::remove_all(folder, ignored);
    }
    std::fprintf(stderr, "\nmake_patch: stopped by %s; its scratch folders are removed, nothing written\n",
                 caught == SIGINT ? "SIGINT" : "SIGTERM");
    // Ended with the signal itself, so that the caller sees how it ended; the lock stays taken.
    std::signal(caught, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, caught);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(caught);
  }
  std::_Exit(128 + caught);
}

}  // namespace

ScratchFolder::ScratchFolder(const fs::path& output) {
  const fs::path parent = output.parent_path();
  std::string pattern = (parent / ("." + output.filename().string() + ".make_patch-XXXXXX")).string();
  const std::lock_guard<std::mutex> hold(registryLock);
  if (!::mkdtemp(pattern.data())) {
    throw PatchInputError("cannot make a scratch folder in " + parent.string() + ": " + std::strerror(errno));
  }
  path_ = pattern;
  liveFolders().insert(path_);
}

ScratchFolder::~ScratchFolder() {
  const std::lock_guard<std::mutex> hold(registryLock);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  liveFolders().erase(path_);
}

bool removeScratchOnSignals() {
  const sigset_t set = stopSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  try {
    std::thread([set] {
      int caught = 0;
      while (sigwait(&set, &caught) != 0) {
      }
      removeAndStop(caught);
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  return true;
}

std::unique_lock<std::mutex> holdSignals() { return std::unique_lock<std::mutex>(registryLock); }

void checkFreeSpace(const fs::path& folder, std::uint64_t needed, const std::string& purpose) {
  struct statvfs space;
  if (::statvfs(folder.c_str(), &space) != 0) return;
  const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
  if (available < needed) {
    throw PatchInputError("the disk holding " + folder.parent_path().string() + " is full: " +
                          std::to_string(available) + " bytes free, " + purpose + " need at least " +
                          std::to_string(needed));
  }
}

std::uint64_t diskBytes(const fs::path& folder, bool ownOnly) {
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
    struct stat status;
    if (::lstat(walk->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (!ownOnly || status.st_nlink == 1) total += static_cast<std::uint64_t>(status.st_blocks) * 512;
  }
  return total;
}

std::uint64_t peakMemoryBytes() {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

std::string writeFailure(const fs::path& file, const std::error_code& error) {
  if (error == std::errc::no_space_on_device || error.value() == EDQUOT) {
    return "the disk holding " + file.parent_path().string() + " is full (writing " +
           file.filename().string() + ")";
  }
  return "cannot write " + file.string() + ": " + error.message();
}

fs::path runningExecutable() { return fs::canonical("/proc/self/exe"); }

}  // namespace tools
