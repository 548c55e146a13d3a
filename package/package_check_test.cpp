// The integrity check on resources made in memory, and the real resource lookup of this test
// executable, which carries a package as PATCHDATA 102 and none as 101.
#include "package/package_check.h"

#include <gtest/gtest.h>

#include <string>

#include "package/install_signals.h"
#include "package/messages.h"
#include "package/package_decode.h"
#include "package/sha1/sha1.h"
#include "tests/support/test_folder.h"

namespace install {
namespace {

// Runs checkPackage on byte strings and on resources embedded in the test executable, and sorts
// how each call ends. Strings come from stream files or are sealed with a fresh SHA-1, then are
// wrapped as resource views. PackageCheck::check turns the return or the exception into an
// Outcome, which most tests compare. The last two tests go through platform::findResource instead,
// to cover the real lookup.
std::string fixture(const std::string& name) {
  return testing_support::readFile(std::string(BUILD_ROOT) + "/tests/package/streams/" + name);
}

// An empty body gives just the 20 digest bytes; a 1-byte body gives 21, the shortest resource that
// checkPackage hashes.
std::string withTrailer(const std::string& body) {
  const Sha1Digest digest = sha1Digest(reinterpret_cast<const unsigned char*>(body.data()),
                                       static_cast<std::uint32_t>(body.size()));
  return body + std::string(digest.begin(), digest.end());
}

// The view borrows the string's bytes and owns nothing, so the string must outlive any read
// through it.
platform::ResourceView viewOf(const std::string& bytes) {
  platform::ResourceView view;
  view.found = true;
  view.data = reinterpret_cast<const unsigned char*>(bytes.data());
  view.size = static_cast<std::uint32_t>(bytes.size());
  return view;
}

enum class Outcome { passed, abort, corrupted, lzmaError };

// The corrupted text must be the table's own entry, so the table gets one for the test.
class PackageCheck : public testing::Test {
 protected:
  // A slot left null would make text() return an empty string, and the check below could not tell
  // which entry was raised.
  PackageCheck() { messages.slots[MSG_CORRUPTED] = CORRUPTED; }

  // `result` is written only when the check passes. An exception of any other type is not caught
  // here and fails the test.
  Outcome check(const platform::ResourceView& resource, PackageBytes* result = nullptr) {
    try {
      PackageBytes bytes = checkPackage(resource, messages);
      if (result) *result = bytes;
      return Outcome::passed;
    } catch (const InstallAbort& abort) {
      EXPECT_TRUE(abort.reportUnknown);
      return Outcome::abort;
    } catch (const InstallError& error) {
      // Both sides are compared as pointers, so an equal text stored elsewhere would not do.
      EXPECT_EQ(error.text, CORRUPTED);
      return Outcome::corrupted;
    }
  }

  static constexpr char16_t CORRUPTED[] = u"File is corrupted! Update impossible.";
  MessageTable messages;

};

TEST_F(PackageCheck, PassesAWholePackageInPlaceWithoutItsTrailer) {
  const std::string package = fixture("small.package");
  PackageBytes bytes{};
  ASSERT_EQ(check(viewOf(package), &bytes), Outcome::passed);
  // Equal addresses show that the bytes were not copied.
  EXPECT_EQ(bytes.data, reinterpret_cast<const unsigned char*>(package.data()));
  EXPECT_EQ(bytes.size, package.size() - DIGEST_SIZE);
}

TEST_F(PackageCheck, OneChangedByteAnywhereIsCorrupted) {
  const std::string package = fixture("small.package");
  const std::size_t trailer = package.size() - DIGEST_SIZE;
  // The header's first and last byte, the stream's first and last, the trailer's both ends.
  for (std::size_t offset : {std::size_t{0}, std::size_t{13}, std::size_t{14}, trailer - 1,
                             trailer, package.size() - 1}) {
    std::string changed = package;
    // Flipping the lowest bit changes a byte whatever its value, and each round starts from a new
    // copy, so exactly one byte differs.
    changed[offset] ^= 0x01;
    EXPECT_EQ(check(viewOf(changed)), Outcome::corrupted) << "offset " << offset;
  }
}

TEST_F(PackageCheck, ResourcesWithoutUsableBytesAbort) {
  // The digest here is correct for zero bytes, yet the size test refuses 20 bytes before any hash
  // is computed.
  const std::string twenty = withTrailer("").substr(0, 20);
  platform::ResourceView missing;
  platform::ResourceView nullBytes;
  nullBytes.found = true;
  // 100 bytes is above the size limit, which leaves the null pointer as the reason for the abort.
  nullBytes.size = 100;
  const struct {
    const char* what;
    platform::ResourceView view;
  } rows[] = {
      {"missing", missing},
      {"no bytes", nullBytes},
      {"0 bytes", viewOf(std::string())},
      {"1 byte", viewOf(twenty.substr(0, 1))},
      {"20 bytes that are a digest of nothing", viewOf(twenty)},
  };
  for (const auto& row : rows) EXPECT_EQ(check(row.view), Outcome::abort) << row.what;
}

TEST_F(PackageCheck, PackagesOf21To33BytesPassTheDigestAndFailTheHeader) {
  for (std::size_t length = 21; length <= 33; ++length) {
    // Bodies run from 1 to 13 bytes, the longest still one short of the 14-byte header, so the
    // trailer matches but the decoder's constructor throws.
    const std::string package = withTrailer(std::string(length - DIGEST_SIZE, '\x01'));
    PackageBytes bytes{};
    ASSERT_EQ(check(viewOf(package), &bytes), Outcome::passed) << length;
    EXPECT_THROW(PayloadDecoder(bytes.data, bytes.size), InstallAbort) << length;
  }
}

// This executable carries the fixture package as PATCHDATA 102, attached or linked in by
// tests/package: a package under another id is no package.
TEST_F(PackageCheck, RealLookupFindsNoPatchdata101AndAbortsEvenWithAnotherIdPresent) {
  const platform::ResourceView other = platform::findResource(PATCHDATA_TYPE, 102);
  // Finding 102 first shows that the lookup works, so the miss on 101 below means that the id is
  // absent.
  ASSERT_TRUE(other.found);
  EXPECT_FALSE(platform::findResource(PATCHDATA_TYPE, IDR_PATCHDATA).found);
  try {
    verifyPackage(messages);
    ADD_FAILURE() << "verifyPackage passed without PATCHDATA 101";
  } catch (const InstallAbort& abort) {
    EXPECT_TRUE(abort.reportUnknown);
  }
}

TEST_F(PackageCheck, RealResourceUnderAnotherIdIsThePackageInPlace) {
  const platform::ResourceView other = platform::findResource(PATCHDATA_TYPE, 102);
  ASSERT_TRUE(other.found);
  ASSERT_NE(other.data, nullptr);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings.
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(other.data), other.size) ==
              fixture("small.package"));
  PackageBytes bytes{};
  ASSERT_EQ(check(other, &bytes), Outcome::passed);
  EXPECT_TRUE(decodePackageToMemory(bytes.data, bytes.size) == fixture("small.payload"));
  // The trailing space makes this a different type name; a lookup that trimmed names would find
  // 102 here.
  EXPECT_FALSE(platform::findResource("PATCHDATA ", 102).found) << "type names match exactly";
}

}  // namespace
}  // namespace install
