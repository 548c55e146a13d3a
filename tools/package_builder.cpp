// Package building with liblzma's raw encoder: LZMA1 with the extended options, so that the
// end marker can be left out when a caller wants the smallest stream.
#include "tools/package_builder.h"

#include "platform/little_endian.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "package/sha1/sha1.h"

namespace tools {

namespace {

/// The package's filter chain; `options` must outlive the encoder made from it.
struct FilterChain {
  explicit FilterChain(const PackageSettings& settings) {
    // The preset fills in all the options, so it must come before the assignments below, which
    // override some of them. It returns true on failure.
    if (lzma_lzma_preset(&options, settings.preset)) throw PackageBuildError("bad preset level");
    options.dict_size = settings.dictionarySize;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // Without the flag the encoder writes no end marker, and a decoder has to know the payload
    // size, which buildPackage puts in the header.
    options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    int count = 0;
    // The x86 filter must precede LZMA, which has to be last in a chain. Two filters and the
    // terminator fill the three slots.
    if (settings.x86Filter) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
  }
  // filters points at this object's own options, so a copy would still refer to the original's.
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;

  lzma_options_lzma options{};
  lzma_filter filters[3];
};

}  // namespace

// Runs the whole encoding and keeps only the count. The result covers the LZMA stream, without the
// header and digest that buildPackage adds.
std::uint64_t packedSize(std::string_view bytes, const PackageSettings& settings) {
  const FilterChain chain(settings);
  lzma_stream stream = LZMA_STREAM_INIT;
  // Releases the encoder's memory on every way out, the exceptions included.
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
  if (lzma_raw_encoder(&stream, chain.filters) != LZMA_OK) {
    throw PackageBuildError("the LZMA encoder cannot start (options or memory)");
  }
  stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  std::uint8_t dropped[1u << 16];
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK) {
    stream.next_out = dropped;
    stream.avail_out = sizeof dropped;
    result = lzma_code(&stream, LZMA_FINISH);
  }
  if (result != LZMA_STREAM_END) throw PackageBuildError("the LZMA encoder failed");
  return stream.total_out;
}

std::string buildPackage(const std::string& payload, const PackageSettings& settings,
                         const PackProgress& progress) {
  // The header stores the size in four bytes, so 0xFFFFFFFF is the largest that passes.
  if (payload.size() > 0xFFFFFFFFu) throw PackageBuildError("the payload has 4 GiB or more");

  const FilterChain chain(settings);
  // The header is written from the options the encoder uses, so the two cannot disagree. With lc
  // 3, lp 0 and pb 2 the properties byte is (2 * 5 + 0) * 9 + 3 = 93.
  const lzma_options_lzma& options = chain.options;

  std::string package;
  package += static_cast<char>(settings.x86Filter ? 1 : 0);
  package += static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
  platform::appendLittleEndian(package, options.dict_size, 4);
  platform::appendLittleEndian(package, static_cast<std::uint32_t>(payload.size()), 4);
  platform::appendLittleEndian(package, 0, 4);

  lzma_stream stream = LZMA_STREAM_INIT;
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
  if (lzma_raw_encoder(&stream, chain.filters) != LZMA_OK) {
    throw PackageBuildError("the LZMA encoder cannot start (options or memory)");
  }
  // The payload goes in by slices: the encoder would take in a whole dictionary ahead of what
  // it has encoded, and what it has taken is the progress reported. The output does not depend
  // on the slicing.
  constexpr std::size_t STEP = 1u << 20;
  std::size_t fed = 0;
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK) {
    // A payload of 2.5 MiB goes in as 1, 1 and 0.5 MiB, the last with LZMA_FINISH. An empty
    // payload skips this and finishes from the first call.
    if (stream.avail_in == 0 && fed < payload.size()) {
      const std::size_t slice = std::min(payload.size() - fed, STEP);
      stream.next_in = reinterpret_cast<const std::uint8_t*>(payload.data()) + fed;
      stream.avail_in = slice;
      fed += slice;
    }
    const std::size_t before = package.size();
    package.resize(before + STEP);
    // Set anew each round, because growing the string may move its bytes. The unused part is cut
    // off after the call.
    stream.next_out = reinterpret_cast<std::uint8_t*>(&package[before]);
    stream.avail_out = STEP;
    // fed never decreases, so once LZMA_FINISH is given it stays, as liblzma requires.
    result = lzma_code(&stream, fed == payload.size() ? LZMA_FINISH : LZMA_RUN);
    package.resize(package.size() - stream.avail_out);
    if (progress) progress(stream.total_in, payload.size(), stream.total_out);
  }
  if (result != LZMA_STREAM_END) throw PackageBuildError("the LZMA encoder failed");
  // Leaves room for the digest, so that the finished package's size still fits in 32 bits.
  if (package.size() > 0xFFFFFFFFu - install::DIGEST_SIZE) {
    throw PackageBuildError("the package would have 4 GiB or more");
  }

  // Taken before it is appended, so it covers the header and the stream but not itself.
  const install::Sha1Digest digest = install::sha1Digest(
      reinterpret_cast<const unsigned char*>(package.data()), static_cast<std::uint32_t>(package.size()));
  package.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return package;
}

std::string buildPackage(const PayloadDescription& payload, const PackageSettings& settings) {
  // The 4 GiB limit therefore applies to the serialized bytes.
  return buildPackage(serializePayload(payload), settings);
}

}  // namespace tools
