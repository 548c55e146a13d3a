// The terminal in place of the progress dialog: the installation with its status line, its
// questions and Ctrl-C as the Cancel button (front_end.h's runProgressDialog is the same run).
#pragma once

#include "apply/installation.h"

namespace install {

/// Runs the installation in the current folder behind the terminal front end and returns the
/// exit code of its ending, after the line that tells what became of the game. answerYes:
/// the questions are answered Yes and no key press is awaited at the end.
int installAtTerminal(Installation& installation, bool answerYes);

}  // namespace install
