// What an installation would change in the game, found by reading only: the report of the
// Linux edition's --check and the Windows installer's /CHECK.
#pragma once

#include <string>

#include "apply/installation.h"

namespace install {

struct PlannedChanges {
  /// The package, the installed version, one line per file and archive (replace, add, patch,
  /// rebuild, delete, ...), the verdict, and "Nothing of the game was changed in <folder>.";
  /// each line ended by "\n".
  std::string report;
  /// EXIT_INSTALLED when the installation would go ahead (perhaps after a question),
  /// EXIT_NOT_THE_SOURCE when a copy is not the one a difference updates, else EXIT_FAILED.
  int exitCode;
};

/// Verifies and decodes the package and plans it against the game in the current folder,
/// changing nothing. Raises as the installation does before its first change: InstallError
/// for a damaged package, InstallAbort for one that cannot be decoded or a cancel request in
/// the installation's flags.
PlannedChanges planChanges(const Installation& installation);

}  // namespace install
