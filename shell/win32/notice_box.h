// A box that tells the user something outside the installation: the usage (/?) and a command
// line that is refused.
#pragma once

#include <string>

namespace install {

/// Shows `text` (in the system's code page, as the command line and paths come) in a box with
/// no owner, titled `caption`, OK only, and returns once it is closed.
void showNoticeBox(const std::string& text, const char* caption);

}  // namespace install
