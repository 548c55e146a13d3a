// The bar's phases and its pace, the same on every system; drawing it is the system's
// (progress_bar_posix.cpp, progress_bar_win32.cpp).
#include "tools/make_patch/progress_bar.h"

namespace tools {

void ProgressBar::start(const std::string& phase, std::uint64_t total) {
  phase_ = phase;
  total_ = total;
  started_ = std::chrono::steady_clock::now();
  draw(0, "");
}

void ProgressBar::update(std::uint64_t done, const std::string& note) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ >= std::chrono::milliseconds(100)) draw(done, note);
}

}  // namespace tools
