// Parsing the switches: quoted arguments, and an unquoted /D= as the rest of the line.
#include "shell/install_switches.h"

#include "platform/ascii_case.h"

namespace install {

const char INSTALL_USAGE[] =
    "patch_installer.exe [/S] [/LOG=FILE] [/CHECK] [/D=PATH]\n"
    "/S  silent: no dialog, no box, no folder browser; questions are answered Yes\n"
    "/LOG=FILE  appends a report of the run to FILE, creating its folder\n"
    "/CHECK  reports what the patch would change, changing nothing\n"
    "/D=PATH  the game folder, not searched for; last on the line, or quoted whole\n"
    "/?  shows this text\n";

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

/// True when `text` starts with `prefix` at `at`, in any letter case.
bool startsWithSwitch(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size() ||
        platform::lowerAscii(text[at + i]) != platform::lowerAscii(prefix[i])) {
      return false;
    }
  }
  return true;
}

bool isSwitch(const std::string& argument, const char* name) {
  return argument.size() == std::char_traits<char>::length(name) &&
         startsWithSwitch(argument, 0, name);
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

/// Reads one argument (all its quotes taken out) into `switches`; returns why it is refused,
/// or "".
std::string readSwitch(const std::string& argument, InstallSwitches& switches) {
  if (startsWithSwitch(argument, 0, "/D=")) {
    switches.folder = argument.substr(3);
    return switches.folder->empty() ? "/D= names no folder: it takes /D=PATH" : "";
  }
  if (startsWithSwitch(argument, 0, "/LOG=")) {
    switches.logFile = argument.substr(5);
    return switches.logFile->empty() ? "/LOG= names no file: it takes /LOG=FILE" : "";
  }
  if (isSwitch(argument, "/S")) {
    switches.silent = true;
  } else if (isSwitch(argument, "/CHECK")) {
    switches.check = true;
  } else if (isSwitch(argument, "/?")) {
    switches.usage = true;
  } else if (argument.empty() || argument[0] != '/') {
    return "\"" + argument + "\" is no switch";
  } else {
    return "unknown switch \"" + argument + "\"";
  }
  return "";
}

}  // namespace

ParsedSwitches parseInstallSwitches(const std::string& line) {
  ParsedSwitches parsed;
  InstallSwitches& switches = parsed.switches;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && isSpace(line[at])) ++at;
    if (at == line.size()) return parsed;
    std::string why;
    if (startsWithSwitch(line, at, "/D=")) {
      // The convention: the folder is last and unquoted, so it may hold spaces.
      switches.folder = withoutEnclosingQuotes(line.substr(at + 3));
      at = line.size();
      if (switches.folder->empty()) why = "/D= names no folder: it takes /D=PATH";
    } else {
      why = readSwitch(readArgument(line, at), switches);
    }
    if (parsed.error.empty()) parsed.error = why;
  }
}

}  // namespace install
