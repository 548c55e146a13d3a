// The size check of make_patch: what fits the 32-bit installer passes, anything more is refused
// with a message that names the sizes and the limit.
#include "tools/make_patch/package_limits.h"

#include <gtest/gtest.h>

#include "tools/make_patch/game_folder_scan.h"

namespace tools {
namespace {

struct SizeCase {
  const char* name;
  std::uint64_t package;
  std::uint64_t payload;
  bool fits;
};

class PackageLimit : public testing::TestWithParam<SizeCase> {};

TEST_P(PackageLimit, RefusesExactlyWhatExceedsTheAddressSpace) {
  const SizeCase& size = GetParam();
  if (size.fits) {
    EXPECT_NO_THROW(checkPackageFits(size.package, size.payload));
    return;
  }
  try {
    checkPackageFits(size.package, size.payload);
    FAIL() << "not refused";
  } catch (const PatchInputError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("too large for the 32-bit installer"), std::string::npos) << message;
    EXPECT_NE(message.find("at most 3575 MB"), std::string::npos) << message;
  }
}

constexpr std::uint64_t LIMIT = MAX_PACKAGE_AND_PAYLOAD;

INSTANTIATE_TEST_SUITE_P(
    Sizes, PackageLimit,
    testing::Values(SizeCase{"Empty", 0, 0, true},
                    SizeCase{"MeasuredToInstall", 671'000'000, 600ull << 20, true},
                    // Installed under Wine, but an image Windows does not load.
                    SizeCase{"LargestUnderWine", 2'075'820'820, 1952ull << 20, false},
                    SizeCase{"ExactlyTheLimit", LIMIT / 2, LIMIT - LIMIT / 2, true},
                    SizeCase{"OneByteOver", LIMIT / 2, LIMIT - LIMIT / 2 + 1, false},
                    // A small package may decode to a payload that alone is too large.
                    SizeCase{"CompressiblePayloadOver", 10'000'000, LIMIT, false},
                    SizeCase{"PackageAloneOver", LIMIT + 1, 0, false},
                    // Sizes whose sum exceeds 32 bits, as make_patch may meet them.
                    SizeCase{"FourGigabytes", 1ull << 32, 1ull << 32, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(PackageLimit, NamesBothSizesRoundedUp) {
  try {
    checkPackageFits(1'900'000'001, 1'850'000'000);
    FAIL() << "not refused";
  } catch (const PatchInputError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("package (1901 MB)"), std::string::npos) << message;
    EXPECT_NE(message.find("decodes to (1850 MB)"), std::string::npos) << message;
    EXPECT_NE(message.find("take 3751 MB together"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace tools
