// libdeflate at level 9 on a pool of threads, as many as there are cores to spare;
// zlib's inflate finds where each chunk's stream ends, so that the next chunk can follow it.
#include "apply/member_compressor.h"

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "platform/thread_start.h"

namespace install {

namespace {

// Level 9, as zlib's level 9 stands in the archive's option bits.
constexpr int DEFLATE_LEVEL = 9;
// Uncompressed bytes handed over and not yet taken back: a bound on the memory that chunks in
// flight hold (their content and their output), whatever the number of cores.
constexpr std::uint64_t BYTES_IN_FLIGHT = 8u << 20;

/// Where a complete raw deflate stream's last block begins and where the stream ends, in bits
/// from its start. Found by inflating it, the output thrown away.
struct StreamEnds {
  std::size_t finalBlockHeader = 0;
  std::size_t end = 0;
};

bool findStreamEnds(const std::vector<unsigned char>& stream, StreamEnds& ends) {
  z_stream inflater{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  inflater.next_in = const_cast<unsigned char*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  unsigned char discarded[1u << 15];
  bool found = false;
  for (;;) {
    inflater.next_out = discarded;
    inflater.avail_out = sizeof discarded;
    const int status = inflate(&inflater, Z_BLOCK);
    if (status != Z_OK && status != Z_STREAM_END) break;
    // At a block's end inflate reports how many bits of the last byte it took are unused.
    if (inflater.data_type & 128) {
      const std::size_t at = static_cast<std::size_t>(inflater.next_in - stream.data()) * 8 -
                             static_cast<std::size_t>(inflater.data_type & 7);
      if (inflater.data_type & 64) {  // the block that ended was the last one
        ends.end = at;
        found = true;
        break;
      }
      ends.finalBlockHeader = at;  // where the next block's header starts
    }
  }
  inflateEnd(&inflater);
  return found && (ends.end + 7) / 8 == stream.size();
}

/// Turns a complete raw deflate stream into the opening of a longer one: its last block no
/// longer ends the stream, and an empty stored block brings it to a byte boundary (as zlib's
/// sync flush does), so the next chunk's stream may follow directly.
void letStreamContinue(std::vector<unsigned char>& stream) {
  StreamEnds ends;
  // libdeflate's own output always inflates; anything else is a broken library.
  if (!findStreamEnds(stream, ends)) throw std::bad_alloc();
  stream[ends.finalBlockHeader / 8] &=
      static_cast<unsigned char>(~(1u << (ends.finalBlockHeader % 8)));
  const std::size_t usedBits = ends.end % 8;
  if (usedBits != 0) stream.back() &= static_cast<unsigned char>((1u << usedBits) - 1);
  // The stored block's 3 header bits are zero: they fit in the last byte's padding when
  // there is room for them, or take a byte of their own.
  if (usedBits == 0 || usedBits > 5) stream.push_back(0x00);
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});  // length 0 and its complement
}

/// Deflates one chunk with the calling thread's compressor (none when it could not be had).
DeflatedChunk deflateChunk(MemberChunk chunk, libdeflate_compressor* compressor) {
  if (!compressor) throw std::bad_alloc();
  const std::vector<unsigned char>& content = chunk.content;
  DeflatedChunk deflated;
  deflated.name = std::move(chunk.name);
  deflated.first = chunk.first;
  deflated.last = chunk.last;
  deflated.size = static_cast<std::uint32_t>(content.size());
  deflated.crc32 = libdeflate_crc32(0, content.data(), content.size());
  deflated.deflated.resize(
      libdeflate_deflate_compress_bound(compressor, content.size()));
  const std::size_t written =
      libdeflate_deflate_compress(compressor, content.data(), content.size(),
                                  deflated.deflated.data(), deflated.deflated.size());
  // The bound always suffices; no output would mean a broken library.
  if (written == 0) throw std::bad_alloc();
  deflated.deflated.resize(written);
  if (!chunk.last) letStreamContinue(deflated.deflated);
  return deflated;
}

}  // namespace

MemberCompressor::MemberCompressor(std::function<bool()> decoding)
    : decoding_(std::move(decoding)), ownCompressor_(nullptr, libdeflate_free_compressor) {
  const unsigned cores = std::thread::hardware_concurrency();
  cores_ = cores > 0 ? cores : 1;
}

MemberCompressor::~MemberCompressor() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::uint32_t MemberCompressor::chunkSizeFor(std::uint32_t memberSize) {
  const std::uint64_t chunks = (std::uint64_t{memberSize} + CHUNK_SIZE - 1) / CHUNK_SIZE;
  if (chunks <= 1) return CHUNK_SIZE;
  return static_cast<std::uint32_t>((memberSize + chunks - 1) / chunks);
}

bool MemberCompressor::hasRoomFor(std::uint32_t size) const {
  return results_.empty() || resultBytes_ + size <= BYTES_IN_FLIGHT;
}

void MemberCompressor::compress(MemberChunk chunk) {
  const auto size = static_cast<std::uint32_t>(chunk.content.size());
  Task task([chunk = std::move(chunk)](libdeflate_compressor* compressor) mutable {
    return deflateChunk(std::move(chunk), compressor);
  });
  results_.push_back(Result{size, task.get_future()});
  resultBytes_ += size;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
  startThreads();
}

DeflatedChunk MemberCompressor::takeEarliest() {
  Result earliest = std::move(results_.front());
  results_.pop_front();
  resultBytes_ -= earliest.size;
  // The decode may end during the wait; the core it leaves is taken up at once.
  // Without a thread of the pool there is nothing to wait for: the queue is this thread's.
  const auto wait = [this] { return std::chrono::milliseconds(threads_.empty() ? 0 : 5); };
  while (earliest.deflated.wait_for(wait()) != std::future_status::ready) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (threadFailure_) throw std::bad_alloc();
    }
    startThreads();
    // Earliest chunk first: the one awaited is at the front of the queue.
    if (threads_.empty()) compressOneHere();
  }
  return earliest.deflated.get();
}

void MemberCompressor::startThreads() {
  const unsigned allowed = decoding_() && cores_ > 1 ? cores_ - 1 : cores_;
  threads_.reserve(cores_);  // a started thread is always kept for its join
  while (!noMoreThreads_ && threads_.size() < allowed) {
    try {
      threads_.push_back(platform::startThread("compressor", [this] { serve(); }, [this] {
        std::lock_guard<std::mutex> hold(lock_);
        threadFailure_ = true;
      }));
    } catch (const std::system_error&) {
      noMoreThreads_ = true;
    }
  }
}

bool MemberCompressor::compressOneHere() {
  Task task;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  if (!ownCompressor_) ownCompressor_.reset(libdeflate_alloc_compressor(DEFLATE_LEVEL));
  task(ownCompressor_.get());
  return true;
}

void MemberCompressor::serve() {
  // One compressor per thread, kept from chunk to chunk: its tables are large.
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(DEFLATE_LEVEL), libdeflate_free_compressor);
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      queued_.wait(hold, [this] { return ending_ || !queue_.empty(); });
      if (ending_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(compressor.get());
  }
}

}  // namespace install
