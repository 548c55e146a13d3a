// Package decoding with liblzma's raw decoder: the x86 filter (when flagged) in front of LZMA1
// with the extended options, which let the decoder stop exactly at the declared size whether
// or not an end marker follows.
#include "package/package_decode.h"

#include <lzma.h>

#include "package/install_signals.h"
#include "package/little_endian.h"
#include "package/messages.h"

namespace install {

namespace {

// Values of the properties byte from this one on are no valid lc/lp/pb triple.
constexpr unsigned PROPERTIES_LIMIT = 9 * 5 * 5;
// liblzma never uses a smaller dictionary, and neither does the LZMA SDK.
constexpr std::uint32_t SMALLEST_DICTIONARY = 4096;
constexpr std::uint32_t OUTPUT_STEP = 256 * 1024;

[[noreturn]] void refuseStream() { throw InstallError{LZMA_DECOMPRESS_ERROR}; }

class DecoderStream {
 public:
  DecoderStream() = default;
  ~DecoderStream() { lzma_end(&stream_); }
  DecoderStream(const DecoderStream&) = delete;
  DecoderStream& operator=(const DecoderStream&) = delete;
  lzma_stream* get() { return &stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

/// The decoder's settings as the header gives them. The filter chain points into the
/// options, so a setup stays where it was filled.
struct DecoderSetup {
  std::uint32_t declaredSize = 0;
  lzma_options_lzma options{};
  lzma_filter filters[3];

  DecoderSetup() = default;
  DecoderSetup(const DecoderSetup&) = delete;
  DecoderSetup& operator=(const DecoderSetup&) = delete;
};

/// Reads the header into `setup`. Raises as decodePackage does for a refused header.
void readHeader(const unsigned char* bytes, std::uint32_t length, DecoderSetup& setup) {
  if (length < PACKAGE_HEADER_SIZE) throw InstallAbort{true};
  if (bytes[10] | bytes[11] | bytes[12] | bytes[13]) throw InstallAbort{true};
  const std::uint32_t declaredSize = loadU32(bytes + 6);
  setup.declaredSize = declaredSize;

  // A refused header is known before the buffer is allocated, so a broken package never
  // costs up to 4 GiB of memory first.
  const unsigned filterFlag = bytes[0];
  unsigned properties = bytes[1];
  if (filterFlag > 1 || properties >= PROPERTIES_LIMIT) refuseStream();

  lzma_options_lzma& options = setup.options;
  options.lc = properties % 9;
  properties /= 9;
  options.lp = properties % 5;
  options.pb = properties / 5;
  // The dictionary never needs to be larger than the output: no match reaches further back
  // than the start. Capping it there changes no result and spares memory when the header
  // names a huge dictionary for a small payload.
  const std::uint32_t headerDictionary = loadU32(bytes + 2);
  const std::uint32_t largestUseful =
      declaredSize < SMALLEST_DICTIONARY ? SMALLEST_DICTIONARY : declaredSize;
  options.dict_size = headerDictionary < largestUseful ? headerDictionary : largestUseful;
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = declaredSize;
  options.ext_size_high = 0;

  int count = 0;
  if (filterFlag == 1) setup.filters[count++] = {LZMA_FILTER_X86, nullptr};
  setup.filters[count++] = {LZMA_FILTER_LZMA1EXT, &options};
  setup.filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
}

/// Starts the decoder on the stream behind the header. Raises InstallError when it can't.
lzma_stream* startDecoder(DecoderStream& decoder, DecoderSetup& setup,
                          const unsigned char* bytes, std::uint32_t length) {
  lzma_stream* stream = decoder.get();
  if (lzma_raw_decoder(stream, setup.filters) != LZMA_OK) refuseStream();
  stream->next_in = bytes + PACKAGE_HEADER_SIZE;
  stream->avail_in = length - PACKAGE_HEADER_SIZE;
  return stream;
}

void stopOnCancel(const DecodeObserver& observer) {
  if (observer.cancelRequested && observer.cancelRequested->load()) throw InstallAbort{false};
}

}  // namespace

std::uint32_t decodePackage(const unsigned char* bytes, std::uint32_t length, PayloadReader& reader,
                            const DecodeObserver& observer) {
  DecoderSetup setup;
  readHeader(bytes, length, setup);
  const std::uint32_t declaredSize = setup.declaredSize;
  if (observer.declaredSize) observer.declaredSize->store(declaredSize);
  if (observer.decoded) observer.decoded->store(0);

  unsigned char* payload = reader.allocate(declaredSize);

  DecoderStream decoder;
  lzma_stream* stream = startDecoder(decoder, setup, bytes, length);
  stream->next_out = payload;
  // The output window moves through the one buffer in steps, so that the x86 filter converts
  // each step while it is still in the cache rather than in a second pass over the whole
  // payload; between steps a cancel is noticed and the progress published. liblzma reports
  // input that ran out only on a call that makes no progress.
  lzma_ret result;
  do {
    stopOnCancel(observer);
    const std::uint32_t left = declaredSize - static_cast<std::uint32_t>(stream->total_out);
    stream->avail_out = left < OUTPUT_STEP ? left : OUTPUT_STEP;
    result = lzma_code(stream, LZMA_FINISH);
    if (observer.decoded) observer.decoded->store(static_cast<std::uint32_t>(stream->total_out));
  } while (result == LZMA_OK);
  // The stream must fill the buffer exactly: bytes it did not write are never payload.
  if (result != LZMA_STREAM_END || stream->total_out != declaredSize) refuseStream();
  stopOnCancel(observer);
  return declaredSize;
}

PayloadStart decodePayloadStart(const unsigned char* bytes, std::uint32_t length,
                                std::uint32_t count) {
  DecoderSetup setup;
  readHeader(bytes, length, setup);
  PayloadStart start{setup.declaredSize,
                     std::string(count < setup.declaredSize ? count : setup.declaredSize, '\0')};
  if (start.bytes.empty()) return start;

  DecoderStream decoder;
  lzma_stream* stream = startDecoder(decoder, setup, bytes, length);
  stream->next_out = reinterpret_cast<unsigned char*>(&start.bytes[0]);
  stream->avail_out = start.bytes.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream->avail_out != 0) result = lzma_code(stream, LZMA_RUN);
  if (stream->avail_out != 0) refuseStream();
  return start;
}

}  // namespace install
