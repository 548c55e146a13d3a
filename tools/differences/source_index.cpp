// Suffix sorting by libdivsufsort; the search narrows the sorted suffixes to the two that
// enclose the target and takes the one that agrees with it longer.
#include "tools/differences/source_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tools {

SourceIndex::SourceIndex(std::string_view source) : source_(source), suffixes_(source.size()) {
  if (source.empty()) return;
  const auto* bytes = reinterpret_cast<const sauchar_t*>(source.data());
  if (divsufsort(bytes, suffixes_.data(), static_cast<saidx_t>(source.size())) != 0) {
    throw std::runtime_error("the source's suffixes cannot be sorted");
  }
}

std::int64_t SourceIndex::agreement(std::int64_t position, std::string_view target) const {
  const std::string_view suffix = source_.substr(static_cast<std::size_t>(position));
  const std::size_t limit = std::min(suffix.size(), target.size());
  std::size_t length = 0;
  while (length < limit && suffix[length] == target[length]) ++length;
  return static_cast<std::int64_t>(length);
}

SourceMatch SourceIndex::longestMatch(std::string_view target) const {
  if (suffixes_.empty() || target.empty()) return {};
  // Invariant: the target sorts after the suffix at `low` (or low is the first) and before or
  // at the one at `high`, so the longest agreement lies at one of the two once they meet.
  std::size_t low = 0, high = suffixes_.size() - 1;
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    const std::string_view suffix = source_.substr(static_cast<std::size_t>(suffixes_[middle]));
    const std::size_t compared = std::min(suffix.size(), target.size());
    const int order = std::memcmp(suffix.data(), target.data(), compared);
    if (order < 0 || (order == 0 && suffix.size() < target.size())) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const SourceMatch atLow{suffixes_[low], agreement(suffixes_[low], target)};
  const SourceMatch atHigh{suffixes_[high], agreement(suffixes_[high], target)};
  return atHigh.length > atLow.length ? atHigh : atLow;
}

}  // namespace tools
