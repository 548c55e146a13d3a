// --version and --check of the Linux edition: what the carried package holds and what it would
// change in the game, found by reading only.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

/// Verifies and decodes the package and reports what it would change in the current folder,
/// changing nothing. EXIT_INSTALLED when the installation would go ahead (perhaps after a
/// question), EXIT_FAILED when it would be refused or fail, EXIT_CANCELLED on Ctrl-C.
int checkInstallation(const Installation& installation);

/// Prints the carried package's version and sizes. EXIT_INSTALLED, or EXIT_FAILED (with a
/// line on standard error) when there is no intact package.
int printPackageVersion(const std::string& program);

}  // namespace install
