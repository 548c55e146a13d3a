// The log's file and the logging dialog.
#include "shell/install_log.h"

#include "package/messages.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/ending_report.h"

namespace install {

namespace {

/// Creates the folders that `path` names before its file, outermost first; those that exist,
/// and a drive or server that is no folder, are passed over.
void createFoldersOf(const std::string& path) {
  for (std::size_t end = path.find_first_of("\\/", 1); end != std::string::npos;
       end = path.find_first_of("\\/", end + 1)) {
    platform::createFolder(path.substr(0, end));
  }
}

}  // namespace

InstallLog::~InstallLog() {
  if (file_) std::fclose(file_);
}

bool InstallLog::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  createFoldersOf(path);
  file_ = std::fopen(path.c_str(), "ab");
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
  // As the Linux edition writes its boxes: "Error: <text>"; the box's text alone ("Unknown
  // error") would leave a script's reader guessing.
  std::string line = platform::toUtf8(ERROR_CAPTION) + ": " + platform::toUtf8(text ? text : u"");
  const std::string reason = outcome_ ? failureReason(outcome_->failure) : "";
  if (!reason.empty()) line += " (" + reason + ")";
  log_.line(line);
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
