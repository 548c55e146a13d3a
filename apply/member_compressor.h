// Deflating the payload's archive members on threads of their own while the worker reads on.
// A member is cut into chunks, each compressed in memory by libdeflate at level 9 and made to
// run on into the next, so that a large member has every core and never needs to be held
// whole. Results are taken back in the order the chunks were given: the archive never
// depends on timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace install {

/// Part of a member's content, handed over for compression.
struct MemberChunk {
  std::string name;  ///< the member's
  std::vector<unsigned char> content;
  bool first = true;  ///< the member opens with this chunk
  bool last = true;   ///< the member ends with this chunk
};

/// A chunk's content as raw deflate. The chunks of one member, written one after another,
/// form the member's deflate stream: only the last one ends it.
struct DeflatedChunk {
  std::string name;
  std::vector<unsigned char> deflated;
  std::uint32_t crc32 = 0;  ///< of this chunk's content alone
  std::uint32_t size = 0;   ///< of this chunk's content, uncompressed
  bool first = true;
  bool last = true;
};

class MemberCompressor {
 public:
  /// The largest chunk a member is handed over in.
  static constexpr std::uint32_t CHUNK_SIZE = 1u << 19;

  /// The size of the chunks a member of `memberSize` bytes is cut into (the last one may be
  /// shorter): as even as whole bytes allow, so that the chunks of the payload's last member,
  /// whose compression nothing overlaps, share the cores evenly.
  static std::uint32_t chunkSizeFor(std::uint32_t memberSize);

  /// `decoding` tells whether the payload is still being decoded: while it is, one core is
  /// left to the decoder; after it, the chunks left to compress have every core.
  explicit MemberCompressor(std::function<bool()> decoding);
  /// Drops the chunks not yet begun and waits for those being compressed.
  ~MemberCompressor();
  MemberCompressor(const MemberCompressor&) = delete;
  MemberCompressor& operator=(const MemberCompressor&) = delete;

  /// True when `size` more bytes may be handed over without waiting for a result first.
  bool hasRoomFor(std::uint32_t size) const;

  /// Queues `chunk` (any size; CHUNK_SIZE keeps the cores evenly busy) for compression. The
  /// pool works with the threads the system gives; with none, takeEarliest compresses on the
  /// caller's thread.
  void compress(MemberChunk chunk);

  /// True while a chunk handed over has not been taken back.
  bool busy() const { return !results_.empty(); }

  /// The earliest chunk handed over and not taken back, waiting until it is compressed (or
  /// compressing it, when the pool has no thread). Raises std::bad_alloc when its memory could
  /// not be had, or memory ran out on a thread of the pool.
  DeflatedChunk takeEarliest();

 private:
  using Task = std::packaged_task<DeflatedChunk(libdeflate_compressor*)>;
  struct Result {
    std::uint32_t size;
    std::future<DeflatedChunk> deflated;
  };

  /// Starts threads up to the number of cores the compression may have now; after a start
  /// that fails, no more are tried.
  void startThreads();
  /// Compresses the earliest queued chunk on the calling thread; false when none is queued.
  bool compressOneHere();
  /// A thread's life: compress queued chunks in turn until the compressor ends.
  void serve();

  std::function<bool()> decoding_;
  unsigned cores_;
  std::deque<Result> results_;  ///< in the order the chunks were handed over
  std::uint64_t resultBytes_ = 0;

  std::mutex lock_;  ///< guards queue_, ending_ and threadFailure_
  std::condition_variable queued_;
  std::deque<Task> queue_;
  bool ending_ = false;
  bool threadFailure_ = false;  ///< memory ran out on a thread of the pool
  std::vector<std::thread> threads_;
  bool noMoreThreads_ = false;  ///< a start failed: the pool keeps the threads it has
  /// The caller's own compressor, made the first time it compresses a chunk itself.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> ownCompressor_;
};

}  // namespace install
