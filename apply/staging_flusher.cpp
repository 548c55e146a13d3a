// One thread flushes the queued staging files in turn; the commit flushes the rest itself.
#include "apply/staging_flusher.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace install {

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
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&StagingFlusher::serve, this);
    } catch (const std::system_error&) {
      return;  // left to flushRemaining
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(stagingFile);
  }
  changed_.notify_all();
}

void StagingFlusher::waitForQueued() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return queue_.empty() && !flushing_; });
}

bool StagingFlusher::flushRemaining(const std::vector<std::string>& stagingFiles) {
  waitForQueued();
  std::set<std::string> flushed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return false;
    flushed = flushed_;
  }
  for (const std::string& file : stagingFiles) {
    if (flushed.count(file) == 0 && !platform::flushFileToDisk(file)) return false;
  }
  return true;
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
    const bool flushed = platform::flushFileToDisk(file);
    hold.lock();
    flushing_ = false;
    if (flushed) {
      flushed_.insert(std::move(file));
    } else {
      failed_ = true;
    }
    changed_.notify_all();
  }
}

}  // namespace install
