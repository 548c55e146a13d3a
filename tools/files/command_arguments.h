// The command line of an author's tool as UTF-8, on both systems (command_arguments_posix.cpp,
// command_arguments_win32.cpp): texts such as a copyright line may hold any character.
#pragma once

#include <string>
#include <vector>

namespace tools {

/// The arguments as UTF-8, in an argc/argv pair that lives as long as this object. On Linux
/// they are main's own; on Windows they are read again from the wide command line, since main's
/// hold them in the ANSI code page, which loses what it cannot represent.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;  ///< into texts_, then a null pointer, as main's argv
};

}  // namespace tools
