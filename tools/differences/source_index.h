// The source of a difference indexed for matching: its suffixes sorted (libdivsufsort), so that
// the longest run of the source that equals the start of any stretch of the result is found by
// binary search.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tools {

/// Where a stretch of the result is found in the source, and how far it agrees.
struct SourceMatch {
  std::int64_t position = 0;
  std::int64_t length = 0;
};

class SourceIndex {
 public:
  /// Sorts the suffixes of `source`, which must outlive the index and stay below 2 GiB: four
  /// bytes of memory per source byte. Raises std::bad_alloc when they cannot be had, and
  /// std::runtime_error when the sort fails.
  explicit SourceIndex(std::string_view source);

  /// The longest prefix of `target` that occurs in the source, and one place where it does;
  /// length 0 when the source is empty or holds not even the first byte.
  SourceMatch longestMatch(std::string_view target) const;

 private:
  std::int64_t agreement(std::int64_t position, std::string_view target) const;

  std::string_view source_;
  std::vector<std::int32_t> suffixes_;
};

}  // namespace tools
