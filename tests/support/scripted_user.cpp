// The scripted user of the worker tests.
#include "tests/support/scripted_user.h"

#include <gtest/gtest.h>

namespace testing_support {

// Plays the user's side of the worker's dialog: what is shown becomes an event string, and
// questions take their answers from the front of a queue. Events are recorded before a callback
// runs, so the callback already finds them in the list.
void ScriptedUser::setStatusText(const char16_t* text) {
  events_.push_back("status: " + platform::toUtf8(text));
  if (onStatus) onStatus(platform::toUtf8(text));
}

void ScriptedUser::setButtonText(const char16_t* text) {
  events_.push_back("button: " + platform::toUtf8(text));
}

void ScriptedUser::showError(const char16_t* text) {
  events_.push_back("error: " + platform::toUtf8(text));
  if (onError) onError();
}

bool ScriptedUser::askYesNo(const char16_t* text) {
  events_.push_back("question: " + platform::toUtf8(text));
  if (onQuestion) onQuestion();
  if (answers_.empty()) {
    // Marks the test failed without throwing, so the worker carries on as if the user had said no.
    ADD_FAILURE() << "unexpected question: " << platform::toUtf8(text);
    return false;
  }
  const bool answer = answers_.front();
  answers_.pop_front();
  events_.back() += answer ? " -> yes" : " -> no";
  return answer;
}

void ScriptedUser::endDialog() { events_.push_back("ended"); }

}  // namespace testing_support
