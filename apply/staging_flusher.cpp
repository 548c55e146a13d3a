// One thread flushes the queued staging files in turn; the commit flushes the rest itself.
#include "apply/staging_flusher.h"

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

#include "package/install_signals.h"
#include "platform/platform.h"
#include "platform/thread_start.h"

namespace install {

namespace {

// How often a wait for the flusher looks at the cancel request: a flush on a slow disk may
// take long, and a cancel must not wait for it.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(20);

}  // namespace

StagingFlusher::~StagingFlusher() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StagingFlusher::flushLater(const std::string& stagingFile) {
  if (noThread_) return;  // left to flushRemaining
  if (!thread_.joinable()) {
    try {
      thread_ = platform::startThread("flusher", [this] { serve(); }, [this] {
        // The files still queued are flushed by flushRemaining; the failure is the run's.
        std::lock_guard<std::mutex> hold(lock_);
        threadFailure_ = std::make_exception_ptr(std::bad_alloc());
        queue_.clear();
        flushing_ = false;
        changed_.notify_all();
      });
    } catch (const std::system_error&) {
      noThread_ = true;
      return;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A thread that ran out of memory serves nothing more; the wait raises its failure.
    if (threadFailure_) return;
    queue_.push_back(stagingFile);
  }
  changed_.notify_all();
}

void StagingFlusher::waitForQueued(const std::atomic<bool>* cancel) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto done = [this] { return threadFailure_ || (queue_.empty() && !flushing_); };
  if (!cancel) {
    changed_.wait(hold, done);
  } else {
    // A cancel is a flag set from a signal handler, which cannot notify: looked at in turn.
    while (!changed_.wait_for(hold, CANCEL_POLL, done)) {
      if (cancel->load()) throw InstallAbort::cancelled();
    }
    if (cancel->load()) throw InstallAbort::cancelled();
  }
  if (threadFailure_) std::rethrow_exception(threadFailure_);
}

std::optional<FileFailure> StagingFlusher::flushRemaining(
    const std::vector<std::string>& stagingFiles, const std::atomic<bool>* cancel) {
  waitForQueued(cancel);
  std::set<std::string> flushed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return failed_;
    flushed = flushed_;
  }
  for (const std::string& file : stagingFiles) {
    if (flushed.count(file) != 0) continue;
    if (cancel && cancel->load()) throw InstallAbort::cancelled();
    if (const std::error_code reason = platform::flushFileToDisk(file)) {
      return FileFailure{FileOperation::flushToDisk, file, reason};
    }
  }
  return std::nullopt;
}

void StagingFlusher::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    std::string file = std::move(queue_.front());
    queue_.pop_front();
    flushing_ = true;
    hold.unlock();
    const std::error_code reason = platform::flushFileToDisk(file);
    hold.lock();
    flushing_ = false;
    if (!reason) {
      flushed_.insert(std::move(file));
    } else if (!failed_) {
      failed_ = FileFailure{FileOperation::flushToDisk, std::move(file), reason};
    }
    changed_.notify_all();
  }
}

}  // namespace install
