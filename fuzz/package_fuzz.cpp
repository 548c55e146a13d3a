// The package check and the decoder, on each input as the resource stands and with a trailer
// computed for it, so that every input reaches the decoder: each refusal is the documented
// signal, and a payload has the declared size and the bytes of liblzma's one-call decoder.
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/sha1/sha1.h"
#include "platform/little_endian.h"
#include "tests/support/message_texts.h"

namespace {

using fuzz::Outcome;
using fuzz::require;

/// Headers declaring more are not decoded: the product streams any size in a bounded window,
/// but long payloads would slow the fuzzing down more than they add.
constexpr std::uint32_t LARGEST_DECLARED = 64u << 10;

/// The whole payload from one call of liblzma's buffer decoder over the same header rules:
/// the x86 filter when the header's filter bit is set, LZMA1 with its end marker allowed and the declared size
/// known. Nothing when liblzma refuses the stream or it yields any other size.
std::optional<std::string> decodeInOneCall(const unsigned char* package, std::uint32_t length,
                                           std::uint32_t declared) {
  unsigned properties = package[1];
  lzma_options_lzma options{};
  options.lc = properties % 9;
  properties /= 9;
  options.lp = properties % 5;
  options.pb = properties / 5;
  // A dictionary larger than the output holds nothing more; this spares a 4 GiB allocation.
  const std::uint32_t largestUseful = declared < 4096 ? 4096 : declared;
  options.dict_size = std::min(platform::loadU32(package + 2), largestUseful);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = declared;
  lzma_filter filters[3] = {{LZMA_FILTER_X86, nullptr},
                            {LZMA_FILTER_LZMA1EXT, &options},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  std::string payload(declared, '\0');
  std::size_t inPosition = install::PACKAGE_HEADER_SIZE;
  std::size_t outPosition = 0;
  const lzma_ret result = lzma_raw_buffer_decode(
      (package[0] & install::HEADER_X86_FILTER) ? filters : filters + 1, nullptr, package, &inPosition, length,
      reinterpret_cast<std::uint8_t*>(payload.data()), &outPosition, payload.size());
  if (result != LZMA_OK || outPosition != declared) return std::nullopt;
  return payload;
}

void decode(const unsigned char* package, std::uint32_t length) {
  const bool headerUsable = length >= install::PACKAGE_HEADER_SIZE &&
                            (package[10] | package[11] | package[12] | package[13]) == 0;
  if (!headerUsable) {
    const Outcome refused =
        fuzz::outcomeOf([&] { install::PayloadDecoder decoder(package, length); });
    require(refused.kind == Outcome::abortReported,
            "a header without a 32-bit size was not refused with InstallAbort (reported)");
    return;
  }
  const std::uint32_t declared = platform::loadU32(package + 6);
  if (declared > LARGEST_DECLARED) return;

  std::string payload;
  const Outcome decoded = fuzz::outcomeOf(
      [&] { payload = install::decodePackageToMemory(package, length); });
  require(decoded.kind == Outcome::completed ||
              (decoded.kind == Outcome::error && decoded.text == install::LZMA_DECOMPRESS_ERROR),
          "decoding ended with a signal other than \"LZMA Decompress Error\"");
  if (decoded.kind == Outcome::completed) {
    require(payload.size() == declared, "the payload is not of the declared size");
  }
  // Header bits and properties that the header rules refuse never reach liblzma.
  if ((package[0] & ~(install::HEADER_X86_FILTER | install::HEADER_DIFFERENCES)) != 0 ||
      package[1] >= 9 * 5 * 5) {
    require(decoded.kind == Outcome::error, "a refused filter flag or properties byte decoded");
    return;
  }
  const std::optional<std::string> reference = decodeInOneCall(package, length, declared);
  require(reference.has_value() == (decoded.kind == Outcome::completed),
          "the streamed decoder and liblzma's one-call decoder disagree on the stream");
  require(!reference || *reference == payload,
          "the streamed decoder and liblzma's one-call decoder give different payloads");
}

const install::MessageTable messages = testing_support::installerMessages();

/// Checks `resource` as the package resource and decodes what the check passes on.
Outcome checkAndDecode(const unsigned char* bytes, std::uint32_t size) {
  install::PackageBytes package{};
  const Outcome checked = fuzz::outcomeOf([&] {
    package = install::checkPackage(platform::ResourceView{true, bytes, size}, messages);
  });
  if (size <= install::DIGEST_SIZE) {
    require(checked.kind == Outcome::abortReported,
            "a resource of 20 bytes or fewer was not refused with InstallAbort (reported)");
  } else {
    require(checked.kind == Outcome::completed ||
                (checked.kind == Outcome::error &&
                 checked.text == messages.text(install::MSG_CORRUPTED)),
            "the check ended with a signal other than MSG_CORRUPTED");
  }
  if (checked.kind == Outcome::completed) {
    require(package.data == bytes && package.size == size - install::DIGEST_SIZE,
            "the check did not pass on the resource without its trailer");
    decode(package.data, package.size);
  }
  return checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu - install::DIGEST_SIZE) return 0;
  const auto length = static_cast<std::uint32_t>(size);
  checkAndDecode(data, length);

  std::vector<unsigned char> sealed(data, data + size);
  const install::Sha1Digest digest = install::sha1Digest(sealed.data(), length);
  sealed.insert(sealed.end(), digest.begin(), digest.end());
  const Outcome checked =
      checkAndDecode(sealed.data(), static_cast<std::uint32_t>(sealed.size()));
  require(checked.kind == Outcome::completed || size == 0,
          "a resource with the SHA-1 of its bytes as trailer was refused");
  return 0;
}
