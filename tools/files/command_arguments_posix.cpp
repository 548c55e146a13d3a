// The command line on Linux: main's arguments are the bytes given, UTF-8 in practice.
#include "tools/files/command_arguments.h"

namespace tools {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : texts_(argv, argv + argc) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace tools
