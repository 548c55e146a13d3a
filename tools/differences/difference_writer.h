// Lays a difference out as package/difference_format.h says: the maker hands over adds,
// extras and seeks in result order, and the writer cuts them into segments of at most
// DIFFERENCE_SEGMENT_OUTPUT result bytes, one segment held at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/byte_sink.h"

namespace tools {

class DifferenceWriter {
 public:
  /// Each finished segment goes to `sink`, which must outlive the writer.
  explicit DifferenceWriter(install::ByteSink sink) : sink_(std::move(sink)) {}

  /// Result bytes made from the source bytes at the position: `result` minus `source`, byte by
  /// byte; both are as long. The position moves along by their length.
  void add(std::string_view source, std::string_view result);
  /// Result bytes copied as they stand.
  void copy(std::string_view extra);
  /// Moves the position in the source by `offset`.
  void seek(std::int64_t offset);
  /// Hands the last segment to the sink. A difference that made no byte still gets one
  /// segment, with one empty control, so that every difference has a segment. Raises what
  /// the sink raises.
  void finish();

 private:
  struct Control {
    std::uint32_t add = 0, extra = 0;
    std::int64_t seek = 0;
  };
  /// Room for more result bytes in this segment; a full segment is handed on first.
  std::size_t room();
  /// The control that takes an add: a new one once the current one has copied or sought.
  Control& addingControl();
  Control& copyingControl();
  /// A control begun after the current one, in the next segment when this one is full.
  Control& newControl();
  void handOnSegment();

  install::ByteSink sink_;
  std::vector<Control> controls_;
  std::string added_, extra_;
  bool handedOn_ = false;
};

}  // namespace tools
