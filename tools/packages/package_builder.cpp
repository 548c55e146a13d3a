// Package building with liblzma's raw encoder: LZMA1 with the extended options, so that the
// end marker can be left out when a caller wants the smallest stream. The encoder takes the
// payload in slices and hands on what it has made after each step.
#include "tools/packages/package_builder.h"

#include "platform/little_endian.h"

#include <lzma.h>

#include <algorithm>
#include <vector>

#include "package/package_decode.h"
#include "package/sha1/sha1.h"

namespace tools {

namespace {

/// The most payload bytes given to one encoding step, and the output buffer's size: what the
/// encoder has taken is the progress reported, and it would otherwise take in a whole
/// dictionary ahead of what it has encoded.
constexpr std::size_t STEP = 1u << 20;

/// The package's filter chain; `options` must outlive the encoder made from it.
struct FilterChain {
  explicit FilterChain(const PackageSettings& settings) {
    // The header spells the extreme flag as a number, so that it needs no lzma.h; this stops the
    // build if the number and liblzma's flag ever differ.
    static_assert(PackageSettings::DIFFERENCES_PRESET == (9 | LZMA_PRESET_EXTREME));
    // lzma_lzma_preset returns true on failure, and otherwise fills the whole options struct. The
    // package's own values must therefore be set after it, or the preset would overwrite them.
    if (lzma_lzma_preset(&options, settings.packingPreset())) {
      throw PackageBuildError("bad preset level");
    }
    options.dict_size = settings.dictionarySize;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    int count = 0;
    // The order is the encoding order: the x86 filter rewrites the bytes before LZMA, which has to
    // be last in a chain. With both filters and the end entry, the three places of the array are
    // full.
    if (settings.x86Filter) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
  }
  // filters holds a pointer to this object's own options, so a copied chain would still point into
  // the original.
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;

  lzma_options_lzma options{};
  lzma_filter filters[3];
};

/// The raw encoder: bytes taken in any pieces give the same stream.
class StreamEncoder {
 public:
  using Progress = std::function<void(std::uint64_t taken, std::uint64_t given)>;

  StreamEncoder(const PackageSettings& settings, install::ByteSink output, Progress progress = {})
      : chain_(settings), output_(std::move(output)), progress_(std::move(progress)), buffer_(STEP) {
    if (lzma_raw_encoder(&stream_, chain_.filters) != LZMA_OK) {
      // The destructor does not run for an object whose constructor throws, so the stream is
      // released here.
      lzma_end(&stream_);
      throw PackageBuildError("the LZMA encoder cannot start (options or memory)");
    }
  }
  ~StreamEncoder() { lzma_end(&stream_); }
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  const lzma_options_lzma& options() const { return chain_.options; }

  // Feeds the bytes in slices of at most STEP: 2.5 MiB go in as 1, 1 and 0.5 MiB. Each slice is
  // used up before the next is set, so the view need not outlive the call. An empty view does
  // nothing.
  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t slice = std::min(bytes.size(), STEP);
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
      stream_.avail_in = slice;
      while (stream_.avail_in > 0) step(LZMA_RUN);
      bytes.remove_prefix(slice);
    }
  }

  /// Ends the stream; returns the bytes given out in all.
  std::uint64_t finish() {
    // One step can give out no more than a buffer of output, so finishing may take several.
    // Nothing can be taken after the stream has ended.
    while (step(LZMA_FINISH) != LZMA_STREAM_END) {
    }
    return stream_.total_out;
  }

 private:
  // Runs the encoder once with the whole buffer free, then hands on what it made. A step may make
  // nothing while the encoder is still collecting input. The next step overwrites the buffer, so
  // the output must copy any bytes it wants to keep.
  lzma_ret step(lzma_action action) {
    stream_.next_out = buffer_.data();
    stream_.avail_out = buffer_.size();
    const lzma_ret result = lzma_code(&stream_, action);
    if (result != LZMA_OK && result != LZMA_STREAM_END) throw PackageBuildError("the LZMA encoder failed");
    const std::size_t made = buffer_.size() - stream_.avail_out;
    if (made > 0) output_(std::string_view(reinterpret_cast<const char*>(buffer_.data()), made));
    if (progress_) progress_(stream_.total_in, stream_.total_out);
    return result;
  }

  FilterChain chain_;
  install::ByteSink output_;
  Progress progress_;
  std::vector<std::uint8_t> buffer_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::uint64_t writePackage(std::uint64_t payloadSize, const PayloadWriter& writePayload, const install::ByteSink& output,
                           const PackageSettings& settings, const PackProgress& progress) {
  // The header has four bytes for the payload size.
  if (payloadSize > 0xFFFFFFFFu) throw PackageBuildError("the payload has 4 GiB or more");

  install::Sha1State digest;
  install::sha1Initialise(digest);
  std::uint64_t written = 0;
  // The header and the stream both pass through this sink, so the digest covers them in the order
  // they go out, and `written` counts them.
  const install::ByteSink hashed = [&](std::string_view piece) {
    install::sha1Update(digest, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    output(piece);
    written += piece.size();
  };
  StreamEncoder encoder(settings, hashed, [&](std::uint64_t taken, std::uint64_t given) {
    if (progress) progress(taken, payloadSize, given);
  });

  const lzma_options_lzma& options = encoder.options();
  std::string header;
  header += static_cast<char>((settings.x86Filter ? install::HEADER_X86_FILTER : 0) |
                              (settings.withDifferences ? install::HEADER_DIFFERENCES : 0));
  // With pb 2, lp 0 and lc 3 this is (2 * 5 + 0) * 9 + 3 = 93, or 5D. The values come from the
  // encoder's own options, so the header cannot disagree with the stream.
  header += static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
  platform::appendLittleEndian(header, options.dict_size, 4);
  platform::appendLittleEndian(header, payloadSize, 4);
  platform::appendLittleEndian(header, 0, 4);
  // Must come before the first piece of payload, since the encoder sends its output to the same
  // sink. One flag byte, one property byte and three 4-byte fields make the 14 bytes.
  hashed(header);

  std::uint64_t taken = 0;
  writePayload([&](std::string_view piece) {
    taken += piece.size();
    // Checked before the encoder gets the piece. By now the header, and perhaps part of the
    // stream, has gone to the output, so a caller that catches the error is left with an
    // incomplete package.
    if (taken > payloadSize) throw PackageBuildError("the payload has more bytes than its planned " + std::to_string(payloadSize));
    encoder.take(piece);
  });
  if (taken != payloadSize) {
    throw PackageBuildError("the payload has " + std::to_string(taken) + " bytes, not its planned " +
                            std::to_string(payloadSize));
  }
  encoder.finish();
  // Leaves room for the 20 trailer bytes, so the whole package has at most 4294967295 bytes.
  if (written > 0xFFFFFFFFu - install::DIGEST_SIZE) {
    throw PackageBuildError("the package would have 4 GiB or more");
  }
  const install::Sha1Digest trailer = install::sha1Finalise(digest);
  // Goes straight to the output, past the hashing sink, because the trailer is not part of what it
  // digests.
  output(std::string_view(reinterpret_cast<const char*>(trailer.data()), trailer.size()));
  return written + trailer.size();
}

std::string buildPackage(const std::string& payload, const PackageSettings& settings,
                         const PackProgress& progress) {
  std::string package;
  writePackage(
      payload.size(), [&](const install::ByteSink& sink) { sink(payload); },
      [&](std::string_view piece) { package.append(piece); }, settings, progress);
  return package;
}

std::string buildPackage(const install::PayloadDescription& payload, const PackageSettings& settings) {
  PackageSettings announced = settings;
  // Replaces what the caller set. This also picks the packing preset: with differences,
  // DIFFERENCES_PRESET is used and the caller's `preset` has no effect.
  announced.withDifferences = payload.withDifferences;
  return buildPackage(serializePayload(payload), announced);
}

std::uint64_t packedSize(const PayloadWriter& write, const PackageSettings& settings) {
  StreamEncoder encoder(settings, [](std::string_view) {});
  write([&](std::string_view piece) { encoder.take(piece); });
  // The encoder's own count of output bytes, so neither the header nor the trailer is in it.
  return encoder.finish();
}

std::uint64_t packedSize(std::string_view bytes, const PackageSettings& settings) {
  return packedSize([&](const install::ByteSink& sink) { sink(bytes); }, settings);
}

}  // namespace tools
