// Drawing the bar with a carriage return and an erase-line sequence.
#include "tools/make_patch/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace tools {

namespace {
constexpr int BAR_WIDTH = 30;
}

ProgressBar::ProgressBar() : terminal_(::isatty(STDERR_FILENO) != 0) {}

void ProgressBar::finish() {
  // Erases only a line that draw put there, so a second call, such as the destructor's, leaves
  // later output alone.
  if (terminal_ && shown_) std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::draw(std::uint64_t done, const std::string& note) {
  // Stamped even without a terminal, since update paces its calls by it.
  lastDrawn_ = std::chrono::steady_clock::now();
  if (!terminal_) return;
  // An empty phase counts as complete, which also avoids dividing by zero; a `done` beyond the
  // total stays at 100.
  const std::uint64_t percent = total_ == 0 ? 100 : std::min<std::uint64_t>(done, total_) * 100 / total_;
  const int filled = static_cast<int>(percent * BAR_WIDTH / 100);
  std::string left;
  const double elapsed = std::chrono::duration<double>(lastDrawn_ - started_).count();
  // `done` below the total keeps the unsigned subtraction from wrapping.
  if (elapsed >= 1 && done > 0 && done < total_) {
    // 25 of 100 units in 10 s gives 10 * 75 / 25 = 30 s left.
    left = ", " + std::to_string(static_cast<std::uint64_t>(elapsed * (total_ - done) / done + 0.5)) + " s left";
  }
  std::fprintf(stderr, "\r\033[K%-10s [%s%s] %3u%%%s%s", phase_.c_str(), std::string(filled, '#').c_str(),
               std::string(BAR_WIDTH - filled, '-').c_str(), static_cast<unsigned>(percent),
               note.empty() ? "" : ("  " + note).c_str(), left.c_str());
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace tools
