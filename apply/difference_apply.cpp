// Applying a difference segment by segment: the source's bytes are read into the segment's
// buffer where its controls add, the add bytes are summed onto them, and the extra bytes fill
// the gaps between; then the segment is handed on and the buffer used again.
#include "apply/difference_apply.h"

#include <algorithm>
#include <cstring>

#include "package/difference_format.h"
#include "package/install_signals.h"
#include "platform/little_endian.h"

namespace install {

namespace {

struct Control {
  std::uint32_t add;
  std::uint32_t extra;
  std::int64_t sourceAt;  ///< where the add reads the source
  std::uint32_t resultAt;  ///< where the control's bytes begin in the segment
};

[[noreturn]] void damaged() { throw InstallAbort::unknownError(); }

/// The next `count` bytes of the difference, copied into `into`; raises when fewer are left.
void readExactly(RecordContent& difference, std::uint32_t count, unsigned char* into) {
  if (difference.left() < count) damaged();
  difference.read(count, [&into](ByteView piece) {
    std::memcpy(into, piece.data, piece.size);
    into += piece.size;
  });
}

std::uint32_t readNumber(RecordContent& difference) {
  unsigned char bytes[4];
  readExactly(difference, 4, bytes);
  return platform::loadU32(bytes);
}

/// One segment's controls, checked against the source and the segment's size; `position` is
/// the source position, carried from segment to segment.
std::vector<Control> readControls(RecordContent& difference, std::uint32_t sourceSize,
                                  std::int64_t& position, std::uint32_t& segmentSize) {
  const std::uint32_t count = readNumber(difference);
  if (count == 0 || count > DIFFERENCE_SEGMENT_OUTPUT) damaged();
  if (difference.left() / DIFFERENCE_CONTROL_SIZE < count) damaged();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * DIFFERENCE_CONTROL_SIZE);
  readExactly(difference, static_cast<std::uint32_t>(bytes.size()), bytes.data());

  std::vector<Control> controls(count);
  std::uint64_t made = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* field = bytes.data() + std::size_t{i} * DIFFERENCE_CONTROL_SIZE;
    Control& control = controls[i];
    control.add = platform::loadU32(field);
    control.extra = platform::loadU32(field + 4);
    const auto seek = static_cast<std::int32_t>(platform::loadU32(field + 8));
    if (control.add > 0 && (position < 0 || position + control.add > sourceSize)) damaged();
    control.sourceAt = position;
    control.resultAt = static_cast<std::uint32_t>(made);
    made += std::uint64_t{control.add} + control.extra;
    if (made > DIFFERENCE_SEGMENT_OUTPUT) damaged();
    position += std::int64_t{control.add} + seek;
  }
  segmentSize = static_cast<std::uint32_t>(made);
  return controls;
}

/// Builds one segment in `buffer`: the source's bytes under each add, the add bytes summed
/// onto them, then the extra bytes.
void buildSegment(DifferenceSource& source, RecordContent& difference,
                  const std::vector<Control>& controls, unsigned char* buffer) {
  std::uint64_t addTotal = 0, extraTotal = 0;
  for (const Control& control : controls) {
    addTotal += control.add;
    extraTotal += control.extra;
    if (control.add > 0) {
      source.read(static_cast<std::uint32_t>(control.sourceAt), control.add,
                  buffer + control.resultAt);
    }
  }
  if (difference.left() < addTotal + extraTotal) damaged();
  for (const Control& control : controls) {
    unsigned char* into = buffer + control.resultAt;
    difference.read(control.add, [&into](ByteView piece) {
      for (std::uint32_t i = 0; i < piece.size; ++i) into[i] = static_cast<unsigned char>(into[i] + piece.data[i]);
      into += piece.size;
    });
  }
  for (const Control& control : controls) {
    unsigned char* into = buffer + control.resultAt + control.add;
    difference.read(control.extra, [&into](ByteView piece) {
      std::memcpy(into, piece.data, piece.size);
      into += piece.size;
    });
  }
}

}  // namespace

void MemorySource::read(std::uint32_t offset, std::uint32_t count, unsigned char* into) {
  std::memcpy(into, bytes_.data() + offset, count);
}

void applyDifference(DifferenceSource& source, RecordContent& difference, const DifferenceEnds& ends,
                     const std::function<void(ByteView piece)>& output) {
  // Grown to the largest segment met, at most DIFFERENCE_SEGMENT_OUTPUT bytes.
  std::vector<unsigned char> buffer;
  Sha1State digest;
  sha1Initialise(digest);
  const std::uint32_t sourceSize = source.size();
  std::int64_t position = 0;
  std::uint64_t made = 0;
  while (difference.left() > 0) {
    std::uint32_t segmentSize = 0;
    const std::vector<Control> controls = readControls(difference, sourceSize, position, segmentSize);
    // A result longer than the record says is refused before any of the excess is made.
    if (made + segmentSize > ends.resultSize) damaged();
    if (buffer.size() < segmentSize) buffer.resize(segmentSize);
    buildSegment(source, difference, controls, buffer.data());
    sha1Update(digest, buffer.data(), segmentSize);
    made += segmentSize;
    if (segmentSize > 0) output(ByteView{buffer.data(), segmentSize});
  }
  if (made != ends.resultSize || sha1Finalise(digest) != ends.resultDigest) damaged();
}

ContentIdentity identify(DifferenceSource& source) {
  constexpr std::uint32_t PIECE = 1u << 20;
  ContentIdentity identity;
  identity.size = source.size();
  std::vector<unsigned char> piece(std::min(identity.size, PIECE));
  Sha1State digest;
  sha1Initialise(digest);
  for (std::uint32_t at = 0; at < identity.size;) {
    const std::uint32_t count = std::min(identity.size - at, PIECE);
    source.read(at, count, piece.data());
    sha1Update(digest, piece.data(), count);
    at += count;
  }
  identity.digest = sha1Finalise(digest);
  return identity;
}

SourceMatch matchSource(const ContentIdentity& copy, const DifferenceEnds& ends) {
  if (copy.size == ends.resultSize && copy.digest == ends.resultDigest) return SourceMatch::result;
  if (copy.size == ends.sourceSize && copy.digest == ends.sourceDigest) return SourceMatch::source;
  return SourceMatch::other;
}

}  // namespace install
