// The targets one payload replaces (whole files and archives), so that a payload naming one
// target twice is refused: two staging files for one target cannot both be committed.
#pragma once

#include <string>
#include <unordered_set>

namespace install {

/// Target names compared as the file systems compare them: ASCII letters in either case and
/// either separator name the same file, on every system.
class TargetNames {
 public:
  /// Adds `name`. False when it names a target added before.
  bool add(const std::string& name);

 private:
  std::unordered_set<std::string> seen_;
};

}  // namespace install
