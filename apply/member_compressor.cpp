// libdeflate at level 9 on std::async threads, as many at once as there are spare cores.
#include "apply/member_compressor.h"

#include <libdeflate.h>

#include <memory>
#include <new>
#include <thread>

namespace install {

namespace {

// Level 9, as zlib's level 9 stands in the archive's option bits.
constexpr int DEFLATE_LEVEL = 9;
// Uncompressed bytes handed over and not yet taken back: a bound on the memory that members in
// flight hold (their content and their output), whatever the number of cores.
constexpr std::uint64_t BYTES_IN_FLIGHT = 2 * MemberCompressor::LARGEST_MEMBER;

DeflatedMember deflateMember(std::string name, std::vector<unsigned char> content) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(DEFLATE_LEVEL), libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  DeflatedMember member;
  member.name = std::move(name);
  member.size = static_cast<std::uint32_t>(content.size());
  member.crc32 = libdeflate_crc32(0, content.data(), content.size());
  member.deflated.resize(
      libdeflate_deflate_compress_bound(compressor.get(), content.size()));
  const std::size_t written =
      libdeflate_deflate_compress(compressor.get(), content.data(), content.size(),
                                  member.deflated.data(), member.deflated.size());
  // The bound always suffices; no output would mean a broken library.
  if (written == 0) throw std::bad_alloc();
  member.deflated.resize(written);
  return member;
}

}  // namespace

MemberCompressor::MemberCompressor() {
  const unsigned cores = std::thread::hardware_concurrency();
  cores_ = cores > 0 ? cores : 1;
}

MemberCompressor::~MemberCompressor() {
  for (Pending& member : pending_) {
    if (member.result.valid()) member.result.wait();
  }
}

bool MemberCompressor::hasRoomFor(std::uint32_t size, bool decoding) const {
  if (pending_.empty()) return true;
  const unsigned parallel = decoding && cores_ > 1 ? cores_ - 1 : cores_;
  return pending_.size() < parallel && pendingBytes_ + size <= BYTES_IN_FLIGHT;
}

void MemberCompressor::compress(std::string name, std::vector<unsigned char> content) {
  const auto size = static_cast<std::uint32_t>(content.size());
  pending_.push_back(
      Pending{size, std::async(std::launch::async, deflateMember, std::move(name),
                               std::move(content))});
  pendingBytes_ += size;
}

DeflatedMember MemberCompressor::takeEarliest() {
  Pending earliest = std::move(pending_.front());
  pending_.pop_front();
  pendingBytes_ -= earliest.size;
  return earliest.result.get();
}

}  // namespace install
