// Temporary folders and file helpers for the tests.
#include "tests/support/test_folder.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

// Gives a test its own current folder and the means to write, read and compare files in it. The
// constructor remembers the old current folder and moves into a new one; the destructor goes back
// first and then deletes the tree, ignoring errors so that it does not throw. The current folder
// belongs to the whole process, so relative names in the file helpers land in the newest test
// folder.
TestFolder::TestFolder() : previous_(fs::current_path()) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("installer-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // False means the name is already taken, so the loop draws another; other errors throw.
    if (fs::create_directory(path_)) break;
  }
  fs::current_path(path_);
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  // Read-only files left by a test must not stop the clean-up.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& name, const std::string& content) {
  if (name.has_parent_path()) fs::create_directories(name.parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + name.string());
}

std::string readFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // '/' separators and the map's sorted keys make two snapshots comparable, whatever order the
      // folders are walked in.
      files[fs::relative(entry.path(), root).generic_string()] = readFile(entry.path());
    }
  }
  return files;
}

}  // namespace testing_support
