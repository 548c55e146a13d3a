// Package decoding with liblzma's raw decoder: the x86 filter (when flagged) in front of LZMA1
// with the extended options, which let the decoder stop exactly at the declared size whether
// or not an end marker follows. The decoding thread fills pieces of a fixed window; the reader
// hands each piece back when it asks for the next, so at most the window is decoded ahead.
#include "package/package_decode.h"

#include <lzma.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "package/install_signals.h"
#include "platform/little_endian.h"
#include "platform/thread_start.h"

namespace install {

namespace {

// Values of the properties byte from this one on are no valid lc/lp/pb triple.
constexpr unsigned PROPERTIES_LIMIT = 9 * 5 * 5;
// liblzma never uses a smaller dictionary, and neither does the LZMA SDK.
constexpr std::uint32_t SMALLEST_DICTIONARY = 4096;
// One decoding step: small enough that the x86 filter converts it while it is in the cache and
// that a cancel request is seen within milliseconds; the window holds a few of them.
constexpr std::uint32_t PIECE_SIZE = 256 * 1024;
constexpr std::uint32_t WINDOW_PIECES = 8;

[[noreturn]] void refuseStream() { throw InstallError{LZMA_DECOMPRESS_ERROR}; }

}  // namespace

struct PayloadDecoder::Coder {
  Coder() = default;
  ~Coder() { lzma_end(&stream); }
  Coder(const Coder&) = delete;
  Coder& operator=(const Coder&) = delete;
  lzma_stream stream = LZMA_STREAM_INIT;
};

PayloadDecoder::PayloadDecoder(const unsigned char* package, std::uint32_t length,
                               DecodeObserver observer)
    : input_(package), inputSize_(length), observer_(observer) {
  if (length < PACKAGE_HEADER_SIZE) throw InstallAbort::unknownError();
  if (package[10] | package[11] | package[12] | package[13]) throw InstallAbort::unknownError();
  declaredSize_ = platform::loadU32(package + 6);

  // A refused header is known before anything is allocated, so a broken package never costs
  // memory first.
  const unsigned flags = package[0];
  unsigned properties = package[1];
  if ((flags & ~(HEADER_X86_FILTER | HEADER_DIFFERENCES)) != 0 || properties >= PROPERTIES_LIMIT) {
    refuseStream();
  }
  if (flags & HEADER_DIFFERENCES) layout_ = PayloadLayout::withDifferences;

  lzma_options_lzma options{};
  options.lc = properties % 9;
  properties /= 9;
  options.lp = properties % 5;
  options.pb = properties / 5;
  // The dictionary never needs to be larger than the output: no match reaches further back
  // than the start. Capping it there changes no result and spares memory when the header
  // names a huge dictionary for a small payload.
  const std::uint32_t headerDictionary = platform::loadU32(package + 2);
  const std::uint32_t largestUseful =
      declaredSize_ < SMALLEST_DICTIONARY ? SMALLEST_DICTIONARY : declaredSize_;
  options.dict_size = headerDictionary < largestUseful ? headerDictionary : largestUseful;
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = declaredSize_;
  options.ext_size_high = 0;

  lzma_filter filters[3];
  int count = 0;
  if (flags & HEADER_X86_FILTER) filters[count++] = {LZMA_FILTER_X86, nullptr};
  filters[count++] = {LZMA_FILTER_LZMA1EXT, &options};
  filters[count] = {LZMA_VLI_UNKNOWN, nullptr};

  coder_ = std::make_unique<Coder>();
  if (lzma_raw_decoder(&coder_->stream, filters) != LZMA_OK) refuseStream();
  coder_->stream.next_in = input_ + PACKAGE_HEADER_SIZE;
  coder_->stream.avail_in = inputSize_ - PACKAGE_HEADER_SIZE;

  // A small payload needs no more window than itself.
  const std::uint32_t pieceSize = declaredSize_ < PIECE_SIZE ? (declaredSize_ ? declaredSize_ : 1)
                                                             : PIECE_SIZE;
  const std::uint32_t pieces = declaredSize_ / pieceSize + 1 < WINDOW_PIECES
                                   ? declaredSize_ / pieceSize + 1
                                   : WINDOW_PIECES;
  try {
    buffers_.resize(pieces);
    for (std::vector<unsigned char>& buffer : buffers_) {
      buffer.resize(pieceSize);
      free_.push_back(&buffer);
    }
  } catch (const std::bad_alloc&) {
    throw InstallAbort::unknownError();
  }
  try {
    thread_ = platform::startThread(
        "decoder", [this] { while (decodeStep()) {} },
        [this] { finish(State::outOfMemory); });
  } catch (const std::system_error&) {
    // Without a thread of its own the decoding is done by the reader, a step at a time.
  }
}

PayloadDecoder::~PayloadDecoder() {
  finish(State::abandoned);
  if (thread_.joinable()) thread_.join();
}

ByteView PayloadDecoder::nextPiece() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (reading_) {
    free_.push_back(reading_);
    reading_ = nullptr;
    changed_.notify_all();
  }
  while (!thread_.joinable() && ready_.empty() && state_ == State::decoding) {
    lock.unlock();
    decodeStep();
    lock.lock();
  }
  changed_.wait(lock, [this] { return !ready_.empty() || state_ != State::decoding; });
  // The pieces decoded before a damage or a cancel are handed out first, so that the reader
  // meets either at a point that does not depend on timing: the damage where the stream is
  // damaged, the cancel never before the first piece, which holds the version.
  if (ready_.empty()) {
    if (state_ == State::cancelled) throw InstallAbort::cancelled();
    if (state_ == State::damaged) refuseStream();
    if (state_ == State::outOfMemory) throw InstallAbort::unknownError();
    return {nullptr, 0};
  }
  reading_ = ready_.front().first;
  const std::uint32_t size = ready_.front().second;
  ready_.pop_front();
  return {reading_->data(), size};
}

std::vector<unsigned char>* PayloadDecoder::takeFreeBuffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || state_ == State::abandoned; });
  if (state_ == State::abandoned) return nullptr;
  std::vector<unsigned char>* buffer = free_.front();
  free_.pop_front();
  return buffer;
}

void PayloadDecoder::finish(State state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::decoding) state_ = state;
  decoding_.store(false, std::memory_order_relaxed);
  changed_.notify_all();
}

bool PayloadDecoder::decodeStep() {
  lzma_stream* stream = &coder_->stream;
  // The first step always completes: it holds the version, so the version questions are
  // asked whenever a cancel comes, as the check points after them would have it.
  const bool firstStep = firstStep_;
  firstStep_ = false;
  if (!firstStep && observer_.cancelRequested && observer_.cancelRequested->load()) {
    finish(State::cancelled);
    return false;
  }

  lzma_ret result = LZMA_OK;
  if (produced_ == declaredSize_) {
    // Every byte is out: only the stream's end (with or without its marker) is left to see.
    // liblzma reports input that ran out only on a call that makes no progress.
    stream->next_out = nullptr;
    stream->avail_out = 0;
    do {
      result = lzma_code(stream, LZMA_FINISH);
    } while (result == LZMA_OK);
    finish(result == LZMA_STREAM_END ? State::ended : State::damaged);
    return false;
  }

  std::vector<unsigned char>* buffer = takeFreeBuffer();
  if (!buffer) return false;
  const std::uint32_t left = declaredSize_ - produced_;
  const std::uint32_t room =
      left < buffer->size() ? left : static_cast<std::uint32_t>(buffer->size());
  stream->next_out = buffer->data();
  stream->avail_out = room;
  do {
    result = lzma_code(stream, LZMA_FINISH);
  } while (result == LZMA_OK && stream->avail_out > 0);
  const auto got = static_cast<std::uint32_t>(room - stream->avail_out);
  produced_ += got;

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (got > 0) {
      ready_.emplace_back(buffer, got);
    } else {
      free_.push_back(buffer);
    }
    changed_.notify_all();
  }
  if (observer_.decoded) observer_.decoded->store(produced_, std::memory_order_relaxed);

  if (result == LZMA_STREAM_END) {
    // An end marker before the declared size: the bytes it did not write are no payload.
    finish(produced_ == declaredSize_ ? State::ended : State::damaged);
    return false;
  }
  if (result != LZMA_OK) {
    finish(State::damaged);
    return false;
  }
  return true;
}

PayloadStart decodePayloadStart(const unsigned char* package, std::uint32_t length,
                                std::uint32_t count) {
  PayloadDecoder decoder(package, length);
  PayloadStart start{decoder.declaredSize(), decoder.layout(), std::string()};
  const std::uint32_t wanted = count < start.declaredSize ? count : start.declaredSize;
  while (start.bytes.size() < wanted) {
    const ByteView piece = decoder.nextPiece();
    if (piece.size == 0) break;
    const std::size_t take = std::min<std::size_t>(piece.size, wanted - start.bytes.size());
    start.bytes.append(reinterpret_cast<const char*>(piece.data), take);
  }
  return start;
}

std::string decodePackageToMemory(const unsigned char* package, std::uint32_t length) {
  PayloadDecoder decoder(package, length);
  std::string payload;
  for (ByteView piece = decoder.nextPiece(); piece.size > 0; piece = decoder.nextPiece()) {
    payload.append(reinterpret_cast<const char*>(piece.data), piece.size);
  }
  return payload;
}

}  // namespace install
