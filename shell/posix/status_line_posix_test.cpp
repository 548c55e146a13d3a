// The status line in every width: what gives way first, and that nothing is ever wider than
// the terminal less one column, also with characters two columns wide.
#include "shell/posix/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace install {
namespace {

const std::string INSTALLING = "Patch is being installed. Please wait...";  // 40 columns
const std::string JAPANESE = "パッチをインストールしています。";           // 16 wide characters

struct LayoutRow {
  const char* what;
  int columns;
  std::string expected;
};

class StatusLineLayout : public testing::TestWithParam<LayoutRow> {};

TEST_P(StatusLineLayout, GivesWayInTheOrderBarHintStatus) {
  const StatusParts parts{INSTALLING, 37, "Ctrl-C", "Cancel"};
  EXPECT_EQ(layoutStatusLine(parts, GetParam().columns), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StatusLineLayout,
    testing::Values(
        LayoutRow{"WholeBar", 120,
                  INSTALLING + "  [###########...................] 37%  (Ctrl-C: Cancel)"},
        LayoutRow{"ShorterBar", 80, INSTALLING + "  [####.........] 37%  (Ctrl-C: Cancel)"},
        LayoutRow{"ShortestBar", 77, INSTALLING + "  [###.......] 37%  (Ctrl-C: Cancel)"},
        LayoutRow{"NoBar", 76, INSTALLING + "  37%  (Ctrl-C: Cancel)"},
        LayoutRow{"ShortHint", 60, INSTALLING + "  37%  (Ctrl-C)"},
        LayoutRow{"NoHint", 50, INSTALLING + "  37%"},
        LayoutRow{"StatusCut", 40, "Patch is being installed. Pleas...  37%"},
        LayoutRow{"Tiny", 10, "Patch is "}),
    [](const testing::TestParamInfo<LayoutRow>& info) { return std::string(info.param.what); });

TEST(StatusLine, NeverWiderThanTheTerminalLessOneColumn) {
  const StatusParts rows[] = {
      {INSTALLING, 100, "any key", "Close"},
      {INSTALLING, -1, "Ctrl-C", "Cancel"},
      {JAPANESE, 5, "Ctrl-C", "Отмена"},
      {JAPANESE + INSTALLING, 0, "", ""},
  };
  for (const StatusParts& parts : rows) {
    for (int columns = 1; columns <= 140; ++columns) {
      const std::string line = layoutStatusLine(parts, columns);
      EXPECT_LE(displayWidth(line), std::max(columns - 1, 1)) << parts.status << " " << columns;
    }
  }
}

TEST(StatusLine, CountsWideCharactersTwiceAndCutsOnlyBetweenCharacters) {
  EXPECT_EQ(displayWidth(JAPANESE), 32);
  EXPECT_EQ(displayWidth("Отмена"), 6);
  EXPECT_EQ(displayWidth("e\xCC\x81"), 1);  // e and a combining acute accent
  EXPECT_EQ(cutToWidth(JAPANESE, 5), "パッ");
  EXPECT_EQ(cutToWidth("Отмена", 3), "Отм");
  const StatusParts parts{JAPANESE, 50, "Ctrl-C", "Cancel"};
  EXPECT_EQ(layoutStatusLine(parts, 30), "パッチをインストール...  50%");
}

}  // namespace
}  // namespace install
