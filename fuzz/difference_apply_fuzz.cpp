// The installer's applier against a plain reading of the difference layout: the same result
// or the same refusal (InstallAbort, reported), in any pieces, never a read outside the source.
// Input: two bytes (little-endian) of source length, the source, four bytes of the result's
// size, then the difference's bytes; byte 0 also picks the piece size the payload arrives in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apply/difference_apply.h"
#include "fuzz/fuzz_support.h"
#include "package/difference_format.h"
#include "package/payload_source.h"
#include "platform/little_endian.h"

namespace {

using Bytes = std::vector<unsigned char>;
using fuzz::Outcome;
using fuzz::require;

/// The result as the layout describes it, read from the whole difference at once; nothing
/// where the layout is broken or the result is not `resultSize` bytes.
std::optional<Bytes> plainReading(const Bytes& source, const Bytes& difference,
                                  std::uint32_t resultSize) {
  Bytes result;
  std::size_t at = 0;
  std::int64_t position = 0;
  const auto take = [&](std::size_t count) -> const unsigned char* {
    if (difference.size() - at < count) return nullptr;
    at += count;
    return difference.data() + at - count;
  };
  while (at < difference.size()) {
    const unsigned char* countField = take(4);
    if (!countField) return std::nullopt;
    const std::uint32_t count = platform::loadU32(countField);
    if (count == 0 || count > install::DIFFERENCE_SEGMENT_OUTPUT) return std::nullopt;
    const unsigned char* controls = take(std::size_t{count} * 12);
    if (!controls) return std::nullopt;
    struct Step { std::uint32_t add, extra; std::int64_t from; };
    std::vector<Step> steps;
    std::uint64_t segment = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const unsigned char* field = controls + std::size_t{i} * 12;
      Step step{platform::loadU32(field), platform::loadU32(field + 4), position};
      if (step.add > 0 && (position < 0 || position + step.add > static_cast<std::int64_t>(source.size()))) {
        return std::nullopt;
      }
      segment += std::uint64_t{step.add} + step.extra;
      if (segment > install::DIFFERENCE_SEGMENT_OUTPUT) return std::nullopt;
      position += step.add + static_cast<std::int32_t>(platform::loadU32(field + 8));
      steps.push_back(step);
    }
    if (result.size() + segment > resultSize) return std::nullopt;
    std::size_t addAt = 0, extraAt = 0;
    for (const Step& step : steps) addAt += step.add;
    const unsigned char* adds = take(addAt);
    if (!adds) return std::nullopt;
    for (const Step& step : steps) extraAt += step.extra;
    const unsigned char* extras = take(extraAt);
    if (!extras) return std::nullopt;
    for (const Step& step : steps) {
      for (std::uint32_t i = 0; i < step.add; ++i) {
        result.push_back(static_cast<unsigned char>(source[step.from + i] + *adds++));
      }
      result.insert(result.end(), extras, extras + step.extra);
      extras += step.extra;
    }
  }
  if (result.size() != resultSize) return std::nullopt;
  return result;
}

struct Applied {
  Outcome outcome;
  Bytes result;
};

Applied applyInPieces(const Bytes& source, const Bytes& difference, const install::DifferenceEnds& ends,
                      std::uint32_t pieceSize) {
  std::string record;
  platform::appendLittleEndian(record, static_cast<std::uint32_t>(difference.size()), 4);
  record.append(difference.begin(), difference.end());
  install::MemoryPayloadSource payload(record, pieceSize);
  install::PayloadReader reader(payload);
  install::RecordContent content(reader);
  install::MemorySource old(source);
  Applied applied;
  applied.outcome = fuzz::outcomeOf([&] {
    install::applyDifference(old, content, ends, [&](install::ByteView piece) {
      applied.result.insert(applied.result.end(), piece.data, piece.data + piece.size);
    });
  });
  return applied;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::size_t sourceSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 6);
  const Bytes source(data + 2, data + 2 + sourceSize);
  const unsigned char* rest = data + 2 + sourceSize;
  // Results stay small, so that a size field does not only measure the allocator.
  const std::uint32_t resultSize = platform::loadU32(rest) % (3 * install::DIFFERENCE_SEGMENT_OUTPUT);
  const Bytes difference(rest + 4, data + size);

  const std::optional<Bytes> expected = plainReading(source, difference, resultSize);
  install::DifferenceEnds ends;
  ends.sourceSize = static_cast<std::uint32_t>(source.size());
  ends.resultSize = resultSize;
  if (expected) ends.resultDigest = install::sha1Digest(expected->data(), resultSize);

  for (const std::uint32_t pieceSize : {0xFFFFFFFFu, data[0] % 13u + 1}) {
    const Applied applied = applyInPieces(source, difference, ends, pieceSize);
    if (expected) {
      require(applied.outcome.kind == Outcome::completed && applied.result == *expected,
              "the applier did not make the result the layout describes");
    } else {
      require(applied.outcome.kind == Outcome::abortReported,
              "the applier accepted a difference the layout refuses");
    }
  }
  return 0;
}
