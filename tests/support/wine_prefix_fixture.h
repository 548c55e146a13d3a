// Test helper: a fake Wine prefix inside the current test folder, made the prefix in use
// ($WINEPREFIX) for the fixture's lifetime, with drive letters linked as Wine links them.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"

namespace testing_support {

class FakeWinePrefix {
 public:
  FakeWinePrefix()
      : root_(std::filesystem::current_path() / "prefix"),
        winePrefix_("WINEPREFIX", root_.string()) {
    std::filesystem::create_directories(root_ / "dosdevices");
    std::filesystem::create_directories(root_ / "drive_c");
    linkDrive('c', "../drive_c");
  }
  FakeWinePrefix(const FakeWinePrefix&) = delete;
  FakeWinePrefix& operator=(const FakeWinePrefix&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "drive_c"; }

  /// Adds dosdevices/<letter>: pointing at `target` (relative to dosdevices, or absolute).
  void linkDrive(char letter, const std::string& target) const {
    std::filesystem::create_symlink(target, root_ / "dosdevices" / (std::string(1, letter) + ":"));
  }

 private:
  std::filesystem::path root_;
  ScopedEnv winePrefix_;
};

}  // namespace testing_support
