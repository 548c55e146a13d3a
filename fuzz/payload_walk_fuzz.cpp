// The payload's structure as the installer walks it: refused with InstallAbort (reported) or
// read to its last byte, the same in any pieces, and then exactly what the writer writes for
// what was read. Input: byte 0 picks a piece size of 1 to 64 bytes (its low six bits) and the
// layout (its top bit: with differences); the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/payload_walk.h"
#include "package/payload_source.h"

namespace {

using fuzz::Outcome;
using fuzz::require;

struct Walked {
  Outcome outcome;
  install::PayloadDescription payload;
  std::uint32_t position = 0;
};

Walked walkInPieces(const std::string& payload, std::uint32_t pieceSize,
                    install::PayloadLayout layout) {
  install::MemoryPayloadSource source(payload, pieceSize);
  install::PayloadReader reader(source);
  Walked walked;
  walked.outcome = fuzz::outcomeOf([&] { walked.payload = fuzz::describePayload(reader, layout); });
  walked.position = reader.position();
  return walked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto layout =
      (data[0] & 0x80) ? install::PayloadLayout::withDifferences : install::PayloadLayout::plain;
  const Walked whole = walkInPieces(payload, 0xFFFFFFFFu, layout);
  require(whole.outcome.kind == Outcome::completed || whole.outcome.kind == Outcome::abortReported,
          "the walk ended with a signal other than InstallAbort (reported)");
  if (whole.outcome.kind == Outcome::completed) {
    require(whole.position == payload.size(), "an accepted payload was not read to its last byte");
    require(install::serializePayload(whole.payload) == payload,
            "an accepted payload is not what the writer writes for what was read");
  }

  const Walked pieces = walkInPieces(payload, data[0] % 64u + 1, layout);
  require(pieces.outcome == whole.outcome && pieces.position == whole.position &&
              fuzz::sameDescription(pieces.payload, whole.payload),
          "the walk depends on the pieces the payload arrives in");
  return 0;
}
