// A user who answers from a script and remembers every text the worker showed, in order.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "apply/dialog.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace testing_support {

class ScriptedUser : public install::Dialog {
 public:
  /// Answers for the Yes/No questions, in order; a question beyond them fails the test.
  explicit ScriptedUser(std::deque<bool> answers = {}) : answers_(std::move(answers)) {}

  void setStatusText(const char16_t* text) override;
  void setButtonText(const char16_t* text) override;
  void showError(const char16_t* text) override;
  bool askYesNo(const char16_t* text) override;
  void endDialog() override;

  /// Every event as "kind: text" in UTF-8, e.g. "status: Extracting data...", "ended".
  const std::vector<std::string>& events() const { return events_; }

  /// Called after each status text, so a test can act in the middle of the work.
  std::function<void(const std::string& status)> onStatus;

  /// Called while a question is shown, before it is answered.
  std::function<void()> onQuestion;

  /// Called while an error box is shown, before it is dismissed.
  std::function<void()> onError;

 private:
  std::deque<bool> answers_;
  std::vector<std::string> events_;
};

using platform::toUtf8;

}  // namespace testing_support
