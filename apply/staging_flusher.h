// Writing staging files through to the disk: each one as soon as it is complete, on a thread
// of its own while the installation goes on, so that the commit seldom waits for the disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "package/install_signals.h"

namespace install {

class StagingFlusher {
 public:
  StagingFlusher() = default;
  /// Waits for the flush under way; the files still queued are left unflushed.
  ~StagingFlusher();
  StagingFlusher(const StagingFlusher&) = delete;
  StagingFlusher& operator=(const StagingFlusher&) = delete;

  /// Queues a complete staging file to be flushed; returns at once. A file that cannot be
  /// queued (no thread to be had) is flushed by flushRemaining instead.
  void flushLater(const std::string& stagingFile);

  /// Waits until every queued file has been flushed (or has failed to be); nothing of the
  /// flusher runs after it returns. Raises InstallAbort (not reported) as soon as `cancel`
  /// (when given) is set, even while a flush is under way, and std::bad_alloc when memory ran
  /// out on the flusher's thread.
  void waitForQueued(const std::atomic<bool>* cancel = nullptr);

  /// Flushes each of `stagingFiles` that was not flushed already. Nothing when all of them,
  /// and every file queued earlier, reached the disk; else the first file that did not, with
  /// the system's reason. Raises as waitForQueued does, and InstallAbort (not reported) when
  /// `cancel` is set between two flushes.
  std::optional<FileFailure> flushRemaining(const std::vector<std::string>& stagingFiles,
                                            const std::atomic<bool>* cancel = nullptr);

 private:
  void serve();

  std::mutex lock_;  ///< guards everything below but the thread
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool flushing_ = false;  ///< a file taken from the queue is being flushed
  bool ending_ = false;
  std::optional<FileFailure> failed_;  ///< the first queued file that could not be flushed
  std::exception_ptr threadFailure_;  ///< memory ran out on the flusher's thread
  std::set<std::string> flushed_;  ///< queued files flushed successfully
  std::thread thread_;            ///< started with the first queued file
  bool noThread_ = false;         ///< none could be started: flushRemaining does it all
};

}  // namespace install
