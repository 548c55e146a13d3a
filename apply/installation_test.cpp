// The bar's share of the work, from the counters the worker and the decoder publish.
#include "apply/installation.h"

#include <gtest/gtest.h>

namespace install {
namespace {

// Rows fill these fields by position, and four of them share one type, so a reordering here would
// still compile and silently change what the rows mean.
struct ProgressCase {
  const char* what;
  std::uint32_t total, decoded, consumed;
  std::uint32_t permille;
};

class ProgressPermille : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressPermille, FromTheCounters) {
  const ProgressCase& row = GetParam();
  InstallProgress progress;
  progress.total = row.total;
  progress.decoded = row.decoded;
  progress.consumed = row.consumed;
  EXPECT_EQ(progressPermille(progress), row.permille) << row.what;
}

// Expected shares are rounded down: (1000 + 300) * 1000 / (2 * 3000) is 216.67, so 216, and a
// single byte still to walk near 2^32 gives 999, not 1000. In the last row 12 and 11 each count as
// 10.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressPermille,
    testing::Values(
        ProgressCase{"size not known yet", 0, 0, 0, 0},
        ProgressCase{"decoded, nothing walked", 1000, 1000, 0, 500},
        ProgressCase{"a third decoded, a tenth walked", 3000, 1000, 300, 216},
        ProgressCase{"everything consumed", 1000, 1000, 1000, 1000},
        ProgressCase{"near 2^32 the sums do not wrap", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu,
                     999},
        ProgressCase{"counters past the size count as the size", 10, 12, 11, 1000}));

}  // namespace
}  // namespace install
