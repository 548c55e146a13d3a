// The terminal as the Linux edition's screen: UTF-16 message texts written as UTF-8, the
// "Error" lines on standard error, and answers read from standard input line by line.
#pragma once

#include <string>
#include <string_view>

namespace install::terminal {

/// Writes text (UTF-8) to standard output and flushes it.
void print(const std::string& text);

/// Writes "Error: <text>" and a line end to standard error: the terminal's message box.
void printError(const char16_t* text);

/// True when standard input is a terminal; otherwise the installer runs unattended.
bool inputIsTerminal();

/// True when standard output is a terminal (a progress bar can be redrawn in place).
bool outputIsTerminal();

/// Reads one line from standard input (file descriptor 0, unbuffered, so nothing is read
/// beyond it), without its line end. Retries when a signal interrupts the read. False at the
/// end of input with nothing read.
bool readLine(std::string& line);

/// The answer to a yes/no question: asks `question` with " [y/n] " on standard output until a
/// line starts with y or n (either case). The end of input answers No.
bool askYesNo(const std::string& question);

}  // namespace install::terminal
