// The command line on Windows, read from its wide form and turned into UTF-8.
#include "tools/files/command_arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace tools {

namespace {

std::string toUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
  converted.resize(static_cast<std::size_t>(size) - 1);
  return converted;
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide && count == argc) {
    for (int i = 0; i < count; ++i) texts_.push_back(toUtf8(wide[i]));
  } else {
    // Should the wide line disagree with main's, main's arguments are kept as they are.
    texts_.assign(argv, argv + argc);
  }
  if (wide) LocalFree(wide);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace tools
