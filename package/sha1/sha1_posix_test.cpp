// SHA-1 on every block path this processor can run: against an independent implementation,
// the system's sha1sum, and between inaccessible pages that catch any read outside the range.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "package/sha1/sha1.h"
#include "tests/support/test_folder.h"

namespace install {
namespace {

std::string hex(const Sha1Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// sha1sum's digest of each named file in the current folder, from one run.
std::map<std::string, std::string> sha1sumOf(const std::string& names) {
  std::map<std::string, std::string> digests;
  FILE* pipe = popen(("sha1sum " + names).c_str(), "r");
  if (!pipe) return digests;
  char digest[41], name[256];
  while (std::fscanf(pipe, "%40s %255s", digest, name) == 2) digests[name] = digest;
  pclose(pipe);
  return digests;
}

TEST(Sha1Posix, AgreesWithSha1sumOnEveryLengthUpTo200AndOn16MiB) {
  testing_support::TestFolder folder;
  std::mt19937 random(5);
  std::map<std::string, std::string> inputs;
  std::string all(200, '\0');
  for (char& c : all) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= 200; ++length) {
    inputs["len" + std::to_string(length)] = all.substr(0, length);
  }
  std::string big(16u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4) {
    const auto word = random();
    big.replace(i, 4, reinterpret_cast<const char*>(&word), 4);
  }
  inputs["big"] = big;
  std::string names;
  for (const auto& [name, content] : inputs) {
    testing_support::writeFile(name, content);
    names += name + ' ';
  }
  const auto expected = sha1sumOf(names);
  ASSERT_EQ(expected.size(), inputs.size());

  for (Sha1Path path : supportedSha1Paths()) {
    for (const auto& [name, content] : inputs) {
      const auto digest =
          sha1DigestUsing(path, reinterpret_cast<const unsigned char*>(content.data()),
                          static_cast<std::uint32_t>(content.size()));
      ASSERT_EQ(hex(digest.value()), expected.at(name)) << name << ", " << sha1PathName(path);
    }
  }
}

// Room for bytes between two inaccessible pages: a read one byte before or after a range put
// against either page faults at once, as a read past the installer's mapped image would.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t capacity) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    room_ = (capacity + page - 1) / page * page;
    size_ = room_ + 2 * page;
    void* mapped = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(mapped);
    if (mprotect(base_ + page, room_, PROT_READ | PROT_WRITE) != 0) return;
    first_ = base_ + page;
  }
  ~GuardedBytes() {
    if (base_) munmap(base_, size_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  bool usable() const { return first_ != nullptr; }
  /// A copy of `length` bytes of `source`, right after the lower guard page.
  const unsigned char* atStart(const std::vector<unsigned char>& source, std::size_t length) {
    return place(source, length, first_);
  }
  /// A copy of `length` bytes of `source`, right before the upper guard page.
  const unsigned char* atEnd(const std::vector<unsigned char>& source, std::size_t length) {
    return place(source, length, first_ + room_ - length);
  }

 private:
  static const unsigned char* place(const std::vector<unsigned char>& source, std::size_t length,
                                    unsigned char* at) {
    if (length > 0) std::memcpy(at, source.data(), length);
    return at;
  }
  unsigned char* base_ = nullptr;
  unsigned char* first_ = nullptr;
  std::size_t room_ = 0;
  std::size_t size_ = 0;
};

TEST(Sha1Posix, ReadsNoByteOutsideTheRangeOnAnyPath) {
  std::vector<unsigned char> source(70000);
  std::mt19937 random(23);
  for (unsigned char& byte : source) byte = static_cast<unsigned char>(random());
  GuardedBytes guarded(source.size());
  ASSERT_TRUE(guarded.usable());
  // Every length over a few blocks (odd and even block counts, every tail), and longer ones.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (std::size_t length : {4096, 4097, 65536 - 64, 65536, 70000}) lengths.push_back(length);
  for (Sha1Path path : supportedSha1Paths()) {
    for (std::size_t length : lengths) {
      const auto size = static_cast<std::uint32_t>(length);
      const auto expected = sha1DigestUsing(Sha1Path::portable, source.data(), size);
      ASSERT_EQ(sha1DigestUsing(path, guarded.atEnd(source, length), size), expected)
          << sha1PathName(path) << ", length " << length << " before a guard page";
      ASSERT_EQ(sha1DigestUsing(path, guarded.atStart(source, length), size), expected)
          << sha1PathName(path) << ", length " << length << " after a guard page";
    }
  }
}

}  // namespace
}  // namespace install
