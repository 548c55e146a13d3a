// The log's file and the logging dialog.
#include "shell/install_log.h"

#include "package/messages.h"
#include "platform/utf8.h"

namespace install {

InstallLog::~InstallLog() {
  if (file_) std::fclose(file_);
}

bool InstallLog::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

void InstallLog::line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  const std::string line = text + "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  // Each line reaches the file at once: a script may read the log while the installer runs.
  std::fflush(file_);
}

void LoggingDialog::setStatusText(const char16_t* text) {
  log_.line(platform::toUtf8(text));
  if (shown_) shown_->setStatusText(text);
}

void LoggingDialog::setButtonText(const char16_t* text) {
  if (shown_) shown_->setButtonText(text);
}

void LoggingDialog::showError(const char16_t* text) {
  // As the Linux edition writes its boxes: "Error: <text>".
  log_.line(platform::toUtf8(ERROR_CAPTION) + ": " + platform::toUtf8(text ? text : u""));
  if (shown_) shown_->showError(text);
}

bool LoggingDialog::askYesNo(const char16_t* text) {
  const bool yes = shown_ ? shown_->askYesNo(text) : true;
  log_.line(platform::toUtf8(text) + " [y/n] " + (yes ? "y" : "n"));
  return yes;
}

void LoggingDialog::endDialog() {
  if (shown_) shown_->endDialog();
}

}  // namespace install
