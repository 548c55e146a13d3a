// The log of /LOG=FILE and the dialog that writes it: one line per step of the installation
// (status texts, errors, questions with their answers) and one for the ending, the same lines
// the Linux edition prints.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "apply/dialog.h"
#include "apply/installation.h"

namespace install {

/// A log file written line by line, each line flushed as it comes, from any thread. A log
/// opened on no file takes the lines and writes nothing. An existing file is appended to, so
/// that one file keeps run after run.
class InstallLog {
 public:
  InstallLog() = default;
  ~InstallLog();
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  /// Opens the file at `path` to append to it, creating it and the folders it lies in that
  /// are missing. False when it cannot be opened for writing.
  bool open(const std::string& path);
  /// True while a file takes the lines.
  bool isOpen() const { return file_ != nullptr; }
  /// Writes `line` (UTF-8) and a CR LF. A failed write is not reported: the log only tells.
  void line(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

/// The worker's dialog that logs each step and hands it on to `shown`, the dialog the user sees.
/// Without one (silent), every question is answered Yes and nothing is shown. The failure
/// that `outcome` (when given) holds as an error is shown names its file and the system's
/// reason in the log.
class LoggingDialog final : public Dialog {
 public:
  LoggingDialog(InstallLog& log, Dialog* shown, const InstallOutcome* outcome = nullptr)
      : log_(log), shown_(shown), outcome_(outcome) {}

  /// Logs the text as a line.
  void setStatusText(const char16_t* text) override;
  /// Logs nothing: the button is not a step.
  void setButtonText(const char16_t* text) override;
  /// Logs "Error: <text>", followed by "(<file> could not be <done>: <reason>)" when the
  /// outcome knows the failed file operation.
  void showError(const char16_t* text) override;
  /// Logs "<text> [y/n] y" or "... n", after the answer.
  bool askYesNo(const char16_t* text) override;
  void endDialog() override;

 private:
  InstallLog& log_;
  Dialog* shown_;
  const InstallOutcome* outcome_;
};

}  // namespace install
