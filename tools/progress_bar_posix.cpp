// Drawing the bar with a carriage return and an erase-line sequence.
#include "tools/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace tools {

namespace {
// Keeps one progress line on stderr, redrawn in place, and writes it only when stderr is a
// terminal. Starting a phase draws at once, updates within 100 ms of the last drawing are dropped,
// and finishing erases the line.
constexpr int BAR_WIDTH = 30;
}

ProgressBar::ProgressBar() : terminal_(::isatty(STDERR_FILENO) != 0) {}

void ProgressBar::start(const std::string& phase, std::uint64_t total) {
  phase_ = phase;
  total_ = total;
  draw(0);
}

void ProgressBar::update(std::uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ >= std::chrono::milliseconds(100)) draw(done);
}

void ProgressBar::finish() {
  if (terminal_ && shown_) std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::draw(std::uint64_t done) {
  lastDrawn_ = std::chrono::steady_clock::now();
  if (!terminal_) return;
  // A total of 0 counts as complete, and done is capped at the total, which keeps filled within 0
  // to 30: 45 of 60 gives 75%, then 22 marks.
  const std::uint64_t percent = total_ == 0 ? 100 : std::min<std::uint64_t>(done, total_) * 100 / total_;
  const int filled = static_cast<int>(percent * BAR_WIDTH / 100);
  std::fprintf(stderr, "\r\033[K%-10s [%s%s] %3u%%", phase_.c_str(), std::string(filled, '#').c_str(),
               std::string(BAR_WIDTH - filled, '-').c_str(), static_cast<unsigned>(percent));
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace tools
