// Decoding of the verified package into the payload, as a stream: a 14-byte header, then a raw
// LZMA stream, with the x86 branch-call filter undone when the header asks for it. The decoder
// runs on a thread of its own and hands the payload on through a bounded window of pieces, so
// that the payload is consumed while it is decoded and never held whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/payload_source.h"
#include "package/payload_walk.h"

namespace install {

inline constexpr std::uint32_t PACKAGE_HEADER_SIZE = 14;

/// The bits of the header's first byte. A package without differences has 0 or 1 there, as
/// every reader knows it; the differences bit makes a reader that knows nothing of them refuse
/// the package before it reads its payload, so such a package is never half applied.
inline constexpr unsigned HEADER_X86_FILTER = 1;  ///< the x86 branch-call filter is to be undone
inline constexpr unsigned HEADER_DIFFERENCES = 2;  ///< the payload is laid out with differences

/// What the decoder looks at and tells while it works; either may be null.
struct DecodeObserver {
  /// Tested between decoding steps, from the second on: once set, the decoding stops and the
  /// reader's next read raises InstallAbort (not reported), as the installation's next check
  /// point would.
  const std::atomic<bool>* cancelRequested = nullptr;
  /// Bytes of the payload decoded so far.
  std::atomic<std::uint32_t>* decoded = nullptr;
};

class PayloadDecoder final : public PayloadSource {
 public:
  /// Checks the header of the package (without its digest trailer) and starts decoding, on a
  /// thread of its own or, when none can be had, step by step as the reader asks.
  /// Raises InstallAbort (reportUnknown) when the header is shorter than 14 bytes or declares
  /// 2^32 bytes or more, or the window cannot be had; InstallError(LZMA_DECOMPRESS_ERROR)
  /// when the first byte has a bit beside HEADER_X86_FILTER and HEADER_DIFFERENCES, the properties byte 225 or more (or not decodable),
  /// or the decoder lacks memory. Nothing is allocated for a refused header.
  PayloadDecoder(const unsigned char* package, std::uint32_t length, DecodeObserver observer = {});
  /// Stops the decoding thread and waits for it.
  ~PayloadDecoder() override;
  PayloadDecoder(const PayloadDecoder&) = delete;
  PayloadDecoder& operator=(const PayloadDecoder&) = delete;

  /// The payload's size as the header declares it (`declaredSize`).
  std::uint32_t declaredSize() const { return declaredSize_; }

  /// The payload's layout as the header announces it.
  PayloadLayout layout() const { return layout_; }

  /// The next decoded piece, waiting for it; empty once the stream has ended at exactly the
  /// declared size. Raises InstallError(LZMA_DECOMPRESS_ERROR) when the stream is corrupt or
  /// yields anything but exactly `declaredSize` bytes, InstallAbort (not reported) after a
  /// cancel request, InstallAbort (reported) when memory ran out on the decoding thread.
  ByteView nextPiece() override;

  /// True until the decoding thread has stopped, for whatever reason.
  bool stillProducing() const override { return decoding_.load(std::memory_order_relaxed); }

 private:
  enum class State { decoding, ended, damaged, cancelled, outOfMemory, abandoned };

  /// One decoding step into a free piece; false once the decoding has finished.
  bool decodeStep();
  /// Waits for a free piece buffer; null once the reader has gone.
  std::vector<unsigned char>* takeFreeBuffer();
  void finish(State state);

  const unsigned char* input_;
  std::uint32_t inputSize_;
  std::uint32_t declaredSize_;
  PayloadLayout layout_ = PayloadLayout::plain;
  DecodeObserver observer_;
  struct Coder;
  std::unique_ptr<Coder> coder_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<unsigned char>> buffers_;
  std::deque<std::vector<unsigned char>*> free_;
  std::deque<std::pair<std::vector<unsigned char>*, std::uint32_t>> ready_;
  std::vector<unsigned char>* reading_ = nullptr;  ///< the piece the reader holds
  State state_ = State::decoding;
  std::atomic<bool> decoding_{true};
  // Used by the decoding's own thread only (or by the reader, when there is none).
  bool firstStep_ = true;
  std::uint32_t produced_ = 0;
  std::thread thread_;     ///< not joinable when the reader decodes for itself
};

/// The payload's first bytes and its declared size, decoded without the rest: for a front end
/// that tells the package's version.
struct PayloadStart {
  std::uint32_t declaredSize;
  PayloadLayout layout;
  std::string bytes;  ///< the first `count` bytes asked for, fewer when the payload is shorter
};

/// Decodes the first `count` bytes of the package's payload. Raises as PayloadDecoder does,
/// InstallError(LZMA_DECOMPRESS_ERROR) too when the stream is damaged before them.
PayloadStart decodePayloadStart(const unsigned char* package, std::uint32_t length,
                                std::uint32_t count);

/// The whole payload of a package (without its trailer) in memory, for the patch author's
/// tools and the tests; the installer streams it. Raises as PayloadDecoder does.
std::string decodePackageToMemory(const unsigned char* package, std::uint32_t length);

}  // namespace install
