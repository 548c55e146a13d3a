// The scripted user of the worker tests.
#include "tests/support/scripted_user.h"

#include <gtest/gtest.h>

namespace testing_support {

std::string toUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

const char* textLineEnd() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

void ScriptedUser::setStatusText(const char16_t* text) {
  events_.push_back("status: " + toUtf8(text));
  if (onStatus) onStatus(toUtf8(text));
}

void ScriptedUser::setButtonText(const char16_t* text) {
  events_.push_back("button: " + toUtf8(text));
}

void ScriptedUser::showError(const char16_t* text) { events_.push_back("error: " + toUtf8(text)); }

bool ScriptedUser::askYesNo(const char16_t* text) {
  events_.push_back("question: " + toUtf8(text));
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected question: " << toUtf8(text);
    return false;
  }
  const bool answer = answers_.front();
  answers_.pop_front();
  events_.back() += answer ? " -> yes" : " -> no";
  return answer;
}

void ScriptedUser::endDialog() { events_.push_back("ended"); }

}  // namespace testing_support
