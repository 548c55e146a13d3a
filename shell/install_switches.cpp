// Parsing the switches: quoted values, and /D= as the rest of the line.
#include "shell/install_switches.h"

#include "platform/ascii_case.h"

namespace install {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

/// True when `text` starts with `prefix` in any letter case.
bool startsWithSwitch(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size() ||
        platform::lowerAscii(text[at + i]) != platform::lowerAscii(prefix[i])) {
      return false;
    }
  }
  return true;
}

/// One argument from `at` on, with its quotes taken out; `at` ends after it.
std::string readArgument(const std::string& line, std::size_t& at) {
  std::string argument;
  bool quoted = false;
  for (; at < line.size() && (quoted || !isSpace(line[at])); ++at) {
    if (line[at] == '"') {
      quoted = !quoted;
    } else {
      argument += line[at];
    }
  }
  return argument;
}

std::string withoutEnclosingQuotes(std::string text) {
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

ParsedSwitches refused(const std::string& why) { return {InstallSwitches{}, why}; }

}  // namespace

ParsedSwitches parseInstallSwitches(const std::string& line) {
  ParsedSwitches parsed;
  InstallSwitches& switches = parsed.switches;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && isSpace(line[at])) ++at;
    if (at == line.size()) return parsed;
    if (startsWithSwitch(line, at, "/D=")) {
      // The convention: the folder is last and unquoted, so it may hold spaces.
      switches.folder = withoutEnclosingQuotes(line.substr(at + 3));
      if (switches.folder->empty()) return refused("/D= needs a folder");
      return parsed;
    }
    const std::string argument = readArgument(line, at);
    if (startsWithSwitch(argument, 0, "/LOG=")) {
      switches.logFile = argument.substr(5);
      if (switches.logFile->empty()) return refused("/LOG= needs a file");
    } else if (argument.size() == 2 && startsWithSwitch(argument, 0, "/S")) {
      switches.silent = true;
    } else {
      return refused("unknown switch \"" + argument + "\"");
    }
  }
}

}  // namespace install
