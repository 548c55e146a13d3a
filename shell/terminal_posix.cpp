// Terminal input and output for the Linux edition.
#include "shell/terminal_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "package/messages.h"
#include "shell/utf8.h"

namespace install::terminal {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printError(const char16_t* text) {
  // Pending standard output goes out first, so the error follows it when both streams share one
  // destination.
  std::fflush(stdout);
  const std::string line = toUtf8(ERROR_CAPTION) + ": " + toUtf8(text ? text : u"") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool readLine(std::string& line) {
  line.clear();
  bool readAny = false;
  for (;;) {
    char c;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input and any read error but EINTR end the line alike. With "ab" and no line end,
    // this call returns true with "ab" and the next returns false.
    if (got <= 0) return readAny;
    readAny = true;
    if (c == '\n') break;
    line += c;
  }
  // Drops one carriage return, so "y\r\n" yields "y".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool askYesNo(const std::string& question) {
  const bool echo = !inputIsTerminal();
  for (;;) {
    print(question + " [y/n] ");
    std::string answer;
    if (!readLine(answer)) {
      // No answer ended the prompt's line, so it is ended here.
      print("\n");
      return false;
    }
    // A script's answer is not echoed by a terminal; show it so that a log reads as a dialogue.
    if (echo) print(answer + "\n");
    // Leading blanks are skipped: " Yes" gives first = 1 and counts as yes. A blank line or
    // another letter asks again.
    const std::size_t first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (answer[first] == 'y' || answer[first] == 'Y') return true;
    if (answer[first] == 'n' || answer[first] == 'N') return false;
  }
}

}  // namespace install::terminal
