// Writing staging files through to the disk: each one as soon as it is complete, on a thread
// of its own while the installation goes on, so that the commit seldom waits for the disk.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

  /// Waits until every queued file has been flushed (or has failed to be). Nothing of the
  /// flusher runs after it returns.
  void waitForQueued();

  /// Flushes each of `stagingFiles` that was not flushed already. False when one of them, or
  /// one queued earlier, could not be flushed.
  bool flushRemaining(const std::vector<std::string>& stagingFiles);

 private:
  void serve();

  std::mutex lock_;  ///< guards everything below but the thread
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool flushing_ = false;  ///< a file taken from the queue is being flushed
  bool ending_ = false;
  bool failed_ = false;           ///< a queued file could not be flushed
  std::set<std::string> flushed_;  ///< queued files flushed successfully
  std::thread thread_;            ///< started with the first queued file
};

}  // namespace install
