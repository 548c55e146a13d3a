// The scan over the result: at each place the longest match in the source is looked up; it is
// taken once it beats what the current alignment (the last match's offset carried on) already
// gives by more than a few bytes, and the stretch since the last match is then split between
// an approximate run forwards from the last match, the bytes copied, and an approximate run
// backwards from the new one, where each run's agreeing bytes outnumber the others.
#include "tools/differences/difference_maker.h"

#include <cstdint>

#include "package/difference_format.h"
#include "tools/differences/difference_writer.h"
#include "tools/differences/source_index.h"

namespace tools {

namespace {

/// A new match must agree on this many bytes more than the current alignment does.
constexpr std::int64_t BETTER_BY = 8;

class DifferenceScan {
 public:
  DifferenceScan(std::string_view source, std::string_view result, DifferenceWriter& writer)
      : source_(source), result_(result), sourceSize_(static_cast<std::int64_t>(source.size())),
        resultSize_(static_cast<std::int64_t>(result.size())), index_(source), writer_(writer) {}

  void run() {
    std::int64_t scan = 0, length = 0;
    SourceMatch match;
    while (scan < resultSize_) {
      // Bytes of the stretch [scan, scan + length) that agree at the current alignment.
      std::int64_t alignedAgreement = 0;
      std::int64_t counted = scan += length;
      for (; scan < resultSize_; ++scan) {
        match = index_.longestMatch(result_.substr(static_cast<std::size_t>(scan)));
        length = match.length;
        for (; counted < scan + length; ++counted) {
          if (agreesAligned(counted)) ++alignedAgreement;
        }
        if ((length == alignedAgreement && length != 0) || length > alignedAgreement + BETTER_BY) break;
        if (agreesAligned(scan)) --alignedAgreement;
      }
      if (length != alignedAgreement || scan == resultSize_) emitUpTo(scan, match);
    }
  }

 private:
  bool agreesAligned(std::int64_t at) const {
    const std::int64_t source = at + lastOffset_;
    return source >= 0 && source < sourceSize_ && source_[static_cast<std::size_t>(source)] == result_[static_cast<std::size_t>(at)];
  }

  bool agree(std::int64_t sourceAt, std::int64_t resultAt) const {
    return source_[static_cast<std::size_t>(sourceAt)] == result_[static_cast<std::size_t>(resultAt)];
  }

  /// Writes the stretch from the last match up to the new one at `scan` (none at the end).
  void emitUpTo(std::int64_t scan, const SourceMatch& match) {
    std::int64_t forwards = forwardRun(scan);
    std::int64_t backwards = scan < resultSize_ ? backwardRun(scan, match.position) : 0;
    if (lastScan_ + forwards > scan - backwards) {
      const std::int64_t shift = overlapSplit(scan, match.position, forwards, backwards);
      const std::int64_t overlap = lastScan_ + forwards - (scan - backwards);
      forwards += shift - overlap;
      backwards -= shift;
    }
    writer_.add(source_.substr(static_cast<std::size_t>(lastPosition_), static_cast<std::size_t>(forwards)),
                result_.substr(static_cast<std::size_t>(lastScan_), static_cast<std::size_t>(forwards)));
    const std::int64_t copyStart = lastScan_ + forwards;
    writer_.copy(result_.substr(static_cast<std::size_t>(copyStart),
                                static_cast<std::size_t>(scan - backwards - copyStart)));
    writer_.seek((match.position - backwards) - (lastPosition_ + forwards));
    lastScan_ = scan - backwards;
    lastPosition_ = match.position - backwards;
    lastOffset_ = match.position - scan;
  }

  /// How far to go on from the last match: the length where twice the agreeing bytes exceed
  /// the length by most.
  std::int64_t forwardRun(std::int64_t scan) const {
    std::int64_t agreeing = 0, best = 0, bestLength = 0;
    for (std::int64_t i = 0; lastScan_ + i < scan && lastPosition_ + i < sourceSize_;) {
      if (agree(lastPosition_ + i, lastScan_ + i)) ++agreeing;
      ++i;
      if (agreeing * 2 - i > best * 2 - bestLength) {
        best = agreeing;
        bestLength = i;
      }
    }
    return bestLength;
  }

  /// How far to reach back from the new match at `position`, scored the same way.
  std::int64_t backwardRun(std::int64_t scan, std::int64_t position) const {
    std::int64_t agreeing = 0, best = 0, bestLength = 0;
    for (std::int64_t i = 1; scan >= lastScan_ + i && position >= i; ++i) {
      if (agree(position - i, scan - i)) ++agreeing;
      if (agreeing * 2 - i > best * 2 - bestLength) {
        best = agreeing;
        bestLength = i;
      }
    }
    return bestLength;
  }

  /// Where the two runs meet when they overlap: the split (counted into the overlap) at which
  /// the forward run agrees more than the backward one would on the same bytes.
  std::int64_t overlapSplit(std::int64_t scan, std::int64_t position, std::int64_t forwards,
                            std::int64_t backwards) const {
    const std::int64_t overlap = lastScan_ + forwards - (scan - backwards);
    std::int64_t score = 0, best = 0, split = 0;
    for (std::int64_t i = 0; i < overlap; ++i) {
      if (agree(lastPosition_ + forwards - overlap + i, lastScan_ + forwards - overlap + i)) ++score;
      if (agree(position - backwards + i, scan - backwards + i)) --score;
      if (score > best) {
        best = score;
        split = i + 1;
      }
    }
    return split;
  }

  std::string_view source_, result_;
  std::int64_t sourceSize_, resultSize_;
  SourceIndex index_;
  DifferenceWriter& writer_;
  std::int64_t lastScan_ = 0, lastPosition_ = 0, lastOffset_ = 0;
};

}  // namespace

void writeDifference(std::string_view source, std::string_view result, const install::ByteSink& sink) {
  if (source.size() >= install::DIFFERENCE_SIZE_LIMIT || result.size() >= install::DIFFERENCE_SIZE_LIMIT) {
    throw DifferenceError("a difference's source and result stay below 2 GiB");
  }
  DifferenceWriter writer(sink);
  DifferenceScan(source, result, writer).run();
  writer.finish();
}

std::string makeDifference(std::string_view source, std::string_view result) {
  std::string difference;
  writeDifference(source, result, [&](std::string_view piece) { difference.append(piece); });
  return difference;
}

}  // namespace tools
