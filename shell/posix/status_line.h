// The terminal's status line: the status text, a progress bar with its percentage, and the
// hint for the one key, laid out to fit the terminal's width.
#pragma once

#include <string>
#include <string_view>

namespace install {

struct StatusParts {
  std::string status;  ///< UTF-8, as the message table gives it
  int percent = -1;    ///< 0-100; below 0 when there is no progress to show
  std::string key;     ///< "Ctrl-C", "any key"; empty: no hint
  std::string action;  ///< what the key does: the button's text
};

/// The line for a terminal `columns` wide, at most columns - 1 wide so that it never wraps.
/// When the whole line does not fit, the bar is shortened and then left out; then the hint is
/// shortened to the key and then left out; only then is the status text cut, ending in "...".
std::string layoutStatusLine(const StatusParts& parts, int columns);

/// The number of terminal columns `text` (UTF-8) takes: two for East Asian wide and
/// full-width characters, none for combining marks, one for anything else.
int displayWidth(std::string_view text);

/// The longest start of `text` (whole characters) that is at most `width` columns wide.
std::string cutToWidth(std::string_view text, int width);

}  // namespace install
