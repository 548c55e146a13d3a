// The terminal as the Linux edition's screen: UTF-16 message texts written as UTF-8, the
// "Error" lines on standard error, answers read from standard input line by line, its width,
// and Ctrl-C as the dialog's one button.
#pragma once

#include <signal.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "apply/installation.h"

namespace install::terminal {

/// Writes text (UTF-8) to standard output and flushes it.
void print(const std::string& text);

/// Writes "Error: <text>" and a line end to standard error: the terminal's message box.
void printError(const char16_t* text);

/// True when standard input is a terminal; otherwise the installer runs unattended.
bool inputIsTerminal();

/// True when standard output is a terminal (a progress bar can be redrawn in place).
bool outputIsTerminal();

/// The width of the terminal on standard output in columns; 80 when it is not known.
int columns();

/// Reads one line from standard input (file descriptor 0, unbuffered, so nothing is read
/// beyond it), without its line end. False at the end of input with nothing read, and as soon
/// as Ctrl-C has been pressed: either ends the question unanswered.
bool readLine(std::string& line);

/// `line` without the blanks and tabs around it, as every answer is taken.
std::string trimmedAnswer(const std::string& line);

/// What `answer` says to a yes/no question: true for y or yes, false for n or no, in any
/// letter case and with blanks around it; nothing for any other answer.
std::optional<bool> yesNoAnswer(const std::string& answer);

/// The answer to a yes/no question: asks `question` with " [y/n] " on standard output until
/// yesNoAnswer takes the answer. The end of input and Ctrl-C, also one pressed before the
/// question, answer No.
bool askYesNo(const std::string& question);

/// True once Ctrl-C (or another of BUTTON_SIGNALS) has asked to cancel (the Cancel button
/// while the work runs).
bool cancelPressed();

/// True once Ctrl-C has been pressed after the work finished (the "Close" button).
bool closePressed();

/// True when the terminal has been resized since the last call.
bool takeResize();

/// The signals that press the dialog's button: Ctrl-C (SIGINT), the terminal closed
/// (SIGHUP), `kill` (SIGTERM) and Ctrl-\ (SIGQUIT).
inline constexpr int BUTTON_SIGNALS[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

/// For its lifetime, each of BUTTON_SIGNALS is the dialog's button on `flags`: a cancel
/// request while the work runs (honoured up to the first replacement; after it the commit
/// completes), "Close" once it has finished; and a resize (SIGWINCH) is noted for
/// takeResize(). None of them ends the process meanwhile. The previous handling comes back
/// afterwards.
class SignalsAsButtons {
 public:
  explicit SignalsAsButtons(InstallFlags& flags);
  ~SignalsAsButtons();
  SignalsAsButtons(const SignalsAsButtons&) = delete;
  SignalsAsButtons& operator=(const SignalsAsButtons&) = delete;

 private:
  struct sigaction savedButtons_[std::size(BUTTON_SIGNALS)];
  struct sigaction savedResize_;
};

}  // namespace install::terminal
