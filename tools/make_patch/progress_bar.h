// A one-line progress bar on the terminal, redrawn in place on standard error; silent when
// standard error is not a terminal, so logs and pipes get the summary only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tools {

class ProgressBar {
 public:
  ProgressBar();
  /// Clears the line, also when a failure ends the work early.
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// Starts a phase such as "comparing" of `total` units and draws it at 0.
  void start(const std::string& phase, std::uint64_t total);
  /// Redraws the bar when a tenth of a second has passed since the last drawing, with `note`
  /// after it and, once a second has passed, the time left at the pace so far.
  void update(std::uint64_t done, const std::string& note = "");
  /// Clears the line for what follows.
  void finish();

 private:
  void draw(std::uint64_t done, const std::string& note);

  bool terminal_;
  bool shown_ = false;
  std::string phase_;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tools
