// Terminal input and output for the Linux edition.
#include "shell/posix/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "apply/installation.h"
#include "package/messages.h"
#include "platform/ascii_case.h"
#include "platform/utf8.h"

namespace install::terminal {

namespace {

constexpr int DEFAULT_COLUMNS = 80;
// How long a wait for input lasts before Ctrl-C is looked at again: a signal that arrives
// just before the wait begins does not interrupt it.
constexpr int INPUT_POLL_MS = 100;

// The signal handlers reach the program through these statics alone, since a handler is
// given nothing but the signal: the installation's flags (set for the lifetime of a
// SignalsAsButtons), and what the front end polls.
std::atomic<InstallFlags*> buttonFlags{nullptr};
std::atomic<bool> closeRequested{false};
std::atomic<bool> resized{false};

void onInterrupt(int) {
  InstallFlags* flags = buttonFlags.load();
  if (!flags) return;
  if (!flags->installFinished.load()) {
    flags->cancelRequested.store(true);
  } else {
    closeRequested.store(true);
  }
}

void onResize(int) { resized.store(true); }

}  // namespace

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printError(const char16_t* text) {
  std::fflush(stdout);
  const std::string line = platform::toUtf8(ERROR_CAPTION) + ": " + platform::toUtf8(text ? text : u"") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

bool readLine(std::string& line) {
  line.clear();
  bool readAny = false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    if (cancelPressed()) return false;
    // Read only what is there: a blocking read would outlast Ctrl-C, which the system resumes.
    if (::poll(&input, 1, INPUT_POLL_MS) <= 0) continue;
    char c;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return readAny;
    readAny = true;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string trimmedAnswer(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

std::optional<bool> yesNoAnswer(const std::string& answer) {
  const std::string word = trimmedAnswer(answer);
  for (const char* yes : {"y", "yes"}) {
    if (platform::equalIgnoringAsciiCase(word, yes)) return true;
  }
  for (const char* no : {"n", "no"}) {
    if (platform::equalIgnoringAsciiCase(word, no)) return false;
  }
  return std::nullopt;
}

bool askYesNo(const std::string& question) {
  if (cancelPressed()) return false;
  const bool echo = !inputIsTerminal();
  for (;;) {
    print(question + " [y/n] ");
    std::string answer;
    if (!readLine(answer)) {
      print("\n");
      return false;
    }
    // A script's answer is not echoed by a terminal; show it so that a log reads as a dialogue.
    if (echo) print(answer + "\n");
    if (const std::optional<bool> yes = yesNoAnswer(answer)) return *yes;
  }
}

bool cancelPressed() {
  const InstallFlags* flags = buttonFlags.load();
  return flags && flags->cancelRequested.load();
}

bool closePressed() { return closeRequested.load(); }

bool takeResize() { return resized.exchange(false); }

SignalsAsButtons::SignalsAsButtons(InstallFlags& flags) {
  buttonFlags = &flags;
  closeRequested = false;
  resized = false;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // Interrupted writes are resumed; the waits for input (poll) end early whatever the flag
  // says and look at the flags again.
  action.sa_flags = SA_RESTART;
  action.sa_handler = onInterrupt;
  for (std::size_t i = 0; i < std::size(BUTTON_SIGNALS); ++i) {
    ::sigaction(BUTTON_SIGNALS[i], &action, &savedButtons_[i]);
  }
  action.sa_handler = onResize;
  ::sigaction(SIGWINCH, &action, &savedResize_);
}

SignalsAsButtons::~SignalsAsButtons() {
  for (std::size_t i = 0; i < std::size(BUTTON_SIGNALS); ++i) {
    ::sigaction(BUTTON_SIGNALS[i], &savedButtons_[i], nullptr);
  }
  ::sigaction(SIGWINCH, &savedResize_, nullptr);
  buttonFlags = nullptr;
}

}  // namespace install::terminal
