// SHA-1 against an independent implementation, the system's sha1sum, on both block functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "package/sha1.h"
#include "tests/support/test_folder.h"

namespace install {
namespace {

// Writes two lower-case digits a byte, high half first, so 0xa9 becomes "a9"; the result must
// match sha1sum's text exactly, since the test compares strings.
std::string hex(const Sha1Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::string digestWith(Sha1BlockFunction compress, const std::string& bytes) {
  Sha1State state;
  sha1Initialise(state);
  // Set after sha1Initialise, which picks a block function itself and would otherwise replace this
  // one.
  state.compress = compress;
  sha1Update(state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(sha1Finalise(state));
}

// sha1sum's digest of each named file in the current folder, from one run.
std::map<std::string, std::string> sha1sumOf(const std::string& names) {
  std::map<std::string, std::string> digests;
  FILE* pipe = popen(("sha1sum " + names).c_str(), "r");
  // An empty map is enough to report the failure: the caller compares its size with the number of
  // inputs.
  if (!pipe) return digests;
  // Forty hex digits and the terminator. `%s` stops at white space, so the file names must contain
  // none.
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
  // 16,777,216 bytes, a multiple of four, so the last four-byte replace ends exactly at the end
  // and the string never grows.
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
  // 201 short inputs and the big one make 202. A file sha1sum did not report stops the test here,
  // before `expected.at` could throw.
  ASSERT_EQ(expected.size(), inputs.size());

  Sha1BlockFunction paths[] = {sha1BlocksPortable, sha1BlocksShaExtensions()};
  for (Sha1BlockFunction compress : paths) {
    if (!compress) continue;  // no SHA extensions on this processor
    for (const auto& [name, content] : inputs) {
      ASSERT_EQ(digestWith(compress, content), expected.at(name))
          << name << (compress == sha1BlocksPortable ? " portable" : " extensions");
    }
  }
}

}  // namespace
}  // namespace install
