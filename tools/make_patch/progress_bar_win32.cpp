// Drawing the bar on a Windows console with a carriage return, cut to the console's width so
// that it never wraps onto a second line, and blanked with spaces, which every console honours.
#include "tools/make_patch/progress_bar.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

constexpr int WIDEST_BAR = 30;
constexpr int NARROWEST_BAR = 10;

HANDLE errorConsole() { return GetStdHandle(STD_ERROR_HANDLE); }

/// The columns a line may take without wrapping: the window's width less one, since writing
/// into the last column moves the cursor on.
std::size_t usableColumns() {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetConsoleScreenBufferInfo(errorConsole(), &information)) return 79;
  const int width = information.srWindow.Right - information.srWindow.Left + 1;
  return static_cast<std::size_t>(std::max(width - 1, 1));
}

std::string barLine(const std::string& phase, unsigned percent, int barWidth, const std::string& note,
                    const std::string& left) {
  char head[32];
  std::snprintf(head, sizeof head, "%-10s [", phase.c_str());
  const int filled = static_cast<int>(percent) * barWidth / 100;
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3u%%", percent);
  return head + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(barWidth - filled), '-') + tail +
         (note.empty() ? "" : "  " + note) + left;
}

}  // namespace

ProgressBar::ProgressBar() {
  DWORD mode = 0;
  terminal_ = GetConsoleMode(errorConsole(), &mode) != 0;
}

void ProgressBar::finish() {
  if (terminal_ && shown_) std::fprintf(stderr, "\r%s\r", std::string(usableColumns(), ' ').c_str());
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::draw(std::uint64_t done, const std::string& note) {
  lastDrawn_ = std::chrono::steady_clock::now();
  if (!terminal_) return;
  const auto percent = static_cast<unsigned>(total_ == 0 ? 100 : std::min<std::uint64_t>(done, total_) * 100 / total_);
  std::string left;
  const double elapsed = std::chrono::duration<double>(lastDrawn_ - started_).count();
  if (elapsed >= 1 && done > 0 && done < total_) {
    left = ", " + std::to_string(static_cast<std::uint64_t>(elapsed * (total_ - done) / done + 0.5)) + " s left";
  }
  // A narrow console first narrows the bar, then loses the end of the line.
  const std::size_t columns = usableColumns();
  std::string line = barLine(phase_, percent, WIDEST_BAR, note, left);
  if (line.size() > columns) {
    const int spare = WIDEST_BAR - static_cast<int>(std::min<std::size_t>(line.size() - columns, WIDEST_BAR));
    line = barLine(phase_, percent, std::max(spare, NARROWEST_BAR), note, left);
  }
  line.resize(columns, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace tools
