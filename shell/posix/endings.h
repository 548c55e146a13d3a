// The Linux edition's endings: one line on what became of the game, and an exit code that a
// script can tell apart from the others.
#pragma once

#include "apply/installation.h"

namespace install {

/// Prints the line that tells what became of the game in the current folder after `outcome`
/// (none after a success) and returns the exit code for it.
int reportEnding(const InstallOutcome& outcome);

/// Prints that nothing was done for want of a game folder; returns EXIT_CANCELLED.
int reportNoGameFolder();

}  // namespace install
