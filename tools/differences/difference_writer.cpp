// Segments of controls, add bytes and extra bytes, each making at most
// DIFFERENCE_SEGMENT_OUTPUT result bytes: a long add or copy goes on in the next segment.
#include "tools/differences/difference_writer.h"

#include <algorithm>

#include "package/difference_format.h"
#include "platform/little_endian.h"

namespace tools {

std::size_t DifferenceWriter::room() {
  if (added_.size() + extra_.size() == install::DIFFERENCE_SEGMENT_OUTPUT) handOnSegment();
  return install::DIFFERENCE_SEGMENT_OUTPUT - added_.size() - extra_.size();
}

DifferenceWriter::Control& DifferenceWriter::newControl() {
  // Controls that make a byte each and one that only seeks could outnumber the bytes a
  // segment makes, and a segment holds no more controls than that.
  if (controls_.size() == install::DIFFERENCE_SEGMENT_OUTPUT) handOnSegment();
  controls_.push_back({});
  return controls_.back();
}

DifferenceWriter::Control& DifferenceWriter::addingControl() {
  if (controls_.empty() || controls_.back().extra != 0 || controls_.back().seek != 0) return newControl();
  return controls_.back();
}

DifferenceWriter::Control& DifferenceWriter::copyingControl() {
  if (controls_.empty() || controls_.back().seek != 0) return newControl();
  return controls_.back();
}

void DifferenceWriter::add(std::string_view source, std::string_view result) {
  for (std::size_t done = 0; done < result.size();) {
    const std::size_t take = std::min(room(), result.size() - done);
    for (std::size_t i = done; i < done + take; ++i) {
      added_ += static_cast<char>(static_cast<unsigned char>(result[i]) - static_cast<unsigned char>(source[i]));
    }
    addingControl().add += static_cast<std::uint32_t>(take);
    done += take;
  }
}

void DifferenceWriter::copy(std::string_view extra) {
  for (std::size_t done = 0; done < extra.size();) {
    const std::size_t take = std::min(room(), extra.size() - done);
    extra_.append(extra.substr(done, take));
    copyingControl().extra += static_cast<std::uint32_t>(take);
    done += take;
  }
}

void DifferenceWriter::seek(std::int64_t offset) {
  if (offset == 0) return;
  if (controls_.empty()) newControl();
  controls_.back().seek += offset;
}

void DifferenceWriter::finish() {
  if (controls_.empty() && !handedOn_) controls_.push_back({});
  if (!controls_.empty()) handOnSegment();
}

void DifferenceWriter::handOnSegment() {
  std::string head;
  platform::appendLittleEndian(head, static_cast<std::uint32_t>(controls_.size()), 4);
  for (const Control& control : controls_) {
    platform::appendLittleEndian(head, control.add, 4);
    platform::appendLittleEndian(head, control.extra, 4);
    // Two's complement: the seek is signed.
    platform::appendLittleEndian(head, static_cast<std::uint32_t>(control.seek), 4);
  }
  sink_(head);
  if (!added_.empty()) sink_(added_);
  if (!extra_.empty()) sink_(extra_);
  controls_.clear();
  added_.clear();
  extra_.clear();
  handedOn_ = true;
}

}  // namespace tools
