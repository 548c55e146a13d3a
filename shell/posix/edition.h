// The Linux edition's own steps around the shared start-up sequence: the installation behind
// the terminal front end, the package check, the game folder as typed, and the endings that
// a script can tell apart by the exit code.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// Runs the installation in the current folder behind the terminal front end and returns the
/// exit code of its ending, after the line that tells what became of the game. answerYes:
/// the questions are answered Yes and no key press is awaited at the end.
int installAtTerminal(Installation& installation, bool answerYes);

/// Verifies and decodes the package and reports what it would change in the current folder,
/// changing nothing. EXIT_INSTALLED when the installation would go ahead (perhaps after a
/// question), EXIT_FAILED when it would be refused or fail, EXIT_CANCELLED on Ctrl-C.
int checkInstallation(const Installation& installation);

/// Prints the carried package's version and sizes. EXIT_INSTALLED, or EXIT_FAILED (with a
/// line on standard error) when there is no intact package.
int printPackageVersion(const std::string& program);

/// Prints the line that tells what became of the game in the current folder after `outcome`
/// (none after a success) and returns the exit code for it.
int reportEnding(const InstallOutcome& outcome);

/// Prints that nothing was done for want of a game folder; returns EXIT_CANCELLED.
int reportNoGameFolder();

/// The Linux folder that `typed` names: "~/" is the home folder, a Windows path goes through
/// the Wine prefix's drives, a relative one is taken from the current folder.
std::string nativeFolder(const std::string& typed);

/// Why `folder` cannot be patched ("No such folder: <shownAs>", ...), or "" when it holds
/// the game.
std::string whyNotGameFolder(const std::string& folder, const std::string& shownAs);

}  // namespace install
