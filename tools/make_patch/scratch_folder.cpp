// The installer's work cancelled by a stop before the scratch folder is removed, the same on
// every system; the stop itself is the system's (scratch_folder_posix.cpp, _win32.cpp).
#include "tools/make_patch/scratch_folder.h"

#include <chrono>
#include <thread>

namespace tools {

namespace {

constexpr auto CANCEL_WAIT = std::chrono::seconds(10);

// The stop runs on a thread of its own (the signal thread, Windows' control handler thread)
// with no other way to reach the work it cancels.
std::atomic<std::atomic<bool>*> cancelFlag{nullptr};
std::atomic<const std::atomic<bool>*> finishedFlag{nullptr};
std::atomic<bool> stopping{false};

}  // namespace

CancelOnStop::CancelOnStop(std::atomic<bool>& cancel, const std::atomic<bool>& finished) {
  finishedFlag = &finished;
  cancelFlag = &cancel;
}

CancelOnStop::~CancelOnStop() {
  cancelFlag = nullptr;
  finishedFlag = nullptr;
  // The stop ends the process once it has removed the folders; until then nothing goes on.
  while (stopping) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void cancelWorkForStop() {
  stopping = true;
  std::atomic<bool>* cancel = cancelFlag;
  const std::atomic<bool>* finished = finishedFlag;
  if (!cancel || !finished) return;
  *cancel = true;
  const auto deadline = std::chrono::steady_clock::now() + CANCEL_WAIT;
  while (!*finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tools
