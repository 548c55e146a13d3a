// Deflating the payload's archive members on threads of their own while the worker reads on:
// each member is compressed whole in memory by libdeflate at level 9, and the results are
// taken back in the order the members were given, so the archive never depends on timing.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <vector>

namespace install {

/// A member's content as raw deflate, with what the archive records for it.
struct DeflatedMember {
  std::string name;
  std::vector<unsigned char> deflated;
  std::uint32_t crc32 = 0;
  std::uint32_t size = 0;  ///< uncompressed
};

class MemberCompressor {
 public:
  /// Members of up to this size are compressed in memory; larger ones are streamed.
  static constexpr std::uint32_t LARGEST_MEMBER = 4u << 20;

  MemberCompressor();
  /// Waits for the members still being compressed; their results are dropped.
  ~MemberCompressor();
  MemberCompressor(const MemberCompressor&) = delete;
  MemberCompressor& operator=(const MemberCompressor&) = delete;

  /// True when `size` more bytes may be handed over without waiting for a result first.
  /// While the payload is still `decoding`, one core is left to the decoder; after it, the
  /// members left to compress have every core.
  bool hasRoomFor(std::uint32_t size, bool decoding) const;

  /// Starts compressing `content` (at most LARGEST_MEMBER bytes).
  void compress(std::string name, std::vector<unsigned char> content);

  /// True while a member handed over has not been taken back.
  bool busy() const { return !pending_.empty(); }

  /// The earliest member handed over and not taken back, waiting until it is compressed.
  /// Raises std::bad_alloc when its memory could not be had.
  DeflatedMember takeEarliest();

 private:
  struct Pending {
    std::uint32_t size;
    std::future<DeflatedMember> result;
  };
  std::deque<Pending> pending_;
  std::uint64_t pendingBytes_ = 0;
  unsigned cores_;
};

}  // namespace install
