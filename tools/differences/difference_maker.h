// The difference that makes a result from its source (the player's old copy): the method of
// Colin Percival's "Naive differences of executable code". Matches found in the sorted source
// are stretched forwards and backwards while they agree more often than not, so that code
// which only moved, its addresses changed here and there, becomes an add of mostly zeros; what
// matches nothing is copied. The bytes are laid out as package/difference_format.h says.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "package/byte_sink.h"

namespace tools {

/// Raised for a source or result that a difference cannot carry (2 GiB or more).
struct DifferenceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Hands the difference from `source` to `result` to `sink`, one segment at a time. Memory:
/// four bytes per source byte for its index, and one segment. Raises DifferenceError for a
/// source or result of DIFFERENCE_SIZE_LIMIT bytes or more, std::bad_alloc when the index
/// cannot be had, and what the sink raises.
void writeDifference(std::string_view source, std::string_view result, const install::ByteSink& sink);

/// The difference's bytes in memory. Raises as writeDifference does.
std::string makeDifference(std::string_view source, std::string_view result);

}  // namespace tools
