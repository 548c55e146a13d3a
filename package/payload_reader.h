// The forward reader over the payload as its source hands it out, piece by piece: numbers and
// names are assembled across pieces, contents are handed on in place. No read ever passes the
// payload's end: a read that would raises InstallAbort (reportUnknown).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "package/payload_source.h"

namespace install {

class PayloadReader {
 public:
  /// Reads from `source`; every new position is published to `progress` (null: nowhere), for
  /// a front end that draws progress.
  explicit PayloadReader(PayloadSource& source, std::atomic<std::uint32_t>* progress = nullptr)
      : source_(source), progress_(progress) {}
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  /// The next 4 bytes as a little-endian number. Raises InstallAbort (reportUnknown) when
  /// fewer remain.
  std::uint32_t readU32();

  /// The bytes up to the next 0x00, which is consumed too; empty at the end of a list.
  /// Raises InstallAbort (reportUnknown) when no 0x00 comes before the end.
  std::string readName();

  /// Hands the next `size` bytes to `consume` in order, in one piece or several, each in
  /// place and valid during the call only; nothing for a size of 0. Raises InstallAbort
  /// (reportUnknown) when fewer remain, after handing on what there was; whatever `consume`
  /// raises passes through.
  void readBlock(std::uint32_t size, const std::function<void(ByteView piece)>& consume);

  /// Raises InstallAbort (reportUnknown) unless every byte of the payload has been read.
  void expectEnd();

  /// Bytes read so far.
  std::uint32_t position() const { return position_; }

  /// True while the payload is still being decoded on a core of its own.
  bool sourceStillProducing() const { return source_.stillProducing(); }

 private:
  /// Makes sure the current piece has a byte left; false at the payload's end.
  bool fill();
  void advance(std::uint32_t count);

  PayloadSource& source_;
  std::atomic<std::uint32_t>* progress_;
  ByteView piece_{nullptr, 0};
  std::uint32_t offset_ = 0;  ///< into the current piece
  std::uint32_t position_ = 0;
  bool ended_ = false;
};

}  // namespace install
