// The log of /LOG=FILE and the dialog that writes it: one line per step of the installation
// (status texts, errors, questions with their answers) and one for the ending, the same lines
// the Linux edition prints.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "apply/dialog.h"

namespace install {

/// A log file written line by line, each line flushed as it comes, from any thread. A log
/// opened on no file takes the lines and writes nothing.
class InstallLog {
 public:
  InstallLog() = default;
  ~InstallLog();
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  /// Creates (or empties) the file at `path`. False when it cannot be opened for writing.
  bool open(const std::string& path);
  /// Writes `line` (UTF-8) and a CR LF. A failed write is not reported: the log only tells.
  void line(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

/// The worker's dialog that logs each step and hands it on to `shown`, the dialog the user sees.
/// Without one (silent), every question is answered Yes and nothing is shown.
class LoggingDialog final : public Dialog {
 public:
  LoggingDialog(InstallLog& log, Dialog* shown) : log_(log), shown_(shown) {}

  /// Logs the text as a line.
  void setStatusText(const char16_t* text) override;
  /// Logs nothing: the button is not a step.
  void setButtonText(const char16_t* text) override;
  /// Logs "Error: <text>".
  void showError(const char16_t* text) override;
  /// Logs "<text> [y/n] y" or "... n", after the answer.
  bool askYesNo(const char16_t* text) override;
  void endDialog() override;

 private:
  InstallLog& log_;
  Dialog* shown_;
};

}  // namespace install
