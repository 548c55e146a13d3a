// Where the payload reader takes its bytes from: the decoder, piece by piece as it decodes, or
// a payload already in memory (the tools, the tests).
#pragma once

#include <cstdint>
#include <string>

namespace install {

/// Bytes handed out in place: a pointer and a length.
struct ByteView {
  const unsigned char* data;
  std::uint32_t size;
};

class PayloadSource {
 public:
  virtual ~PayloadSource() = default;

  /// The next piece of the payload, in order, never empty; an empty view once the payload has
  /// ended. A piece stays valid until the next call. Raises the signal that ended the payload
  /// early: InstallError(LZMA_DECOMPRESS_ERROR) for a damaged stream, InstallAbort (not
  /// reported) for a cancel request.
  virtual ByteView nextPiece() = 0;

  /// True while another thread is still making the payload's bytes, and so keeps a core busy.
  virtual bool stillProducing() const { return false; }
};

/// A payload held in memory, handed out in pieces of at most `pieceSize` bytes (small pieces
/// let tests cross every boundary).
class MemoryPayloadSource final : public PayloadSource {
 public:
  explicit MemoryPayloadSource(std::string payload, std::uint32_t pieceSize = 0xFFFFFFFFu)
      : payload_(std::move(payload)), pieceSize_(pieceSize ? pieceSize : 1) {}

  ByteView nextPiece() override {
    const std::size_t left = payload_.size() - handedOut_;
    const std::uint32_t size = left < pieceSize_ ? static_cast<std::uint32_t>(left) : pieceSize_;
    const ByteView piece{reinterpret_cast<const unsigned char*>(payload_.data()) + handedOut_,
                         size};
    handedOut_ += size;
    return piece;
  }

 private:
  std::string payload_;
  std::uint32_t pieceSize_;
  std::size_t handedOut_ = 0;
};

}  // namespace install
