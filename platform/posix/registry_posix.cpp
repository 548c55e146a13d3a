// Registry values on Linux: the current user's hive of the Wine prefix the game is installed
// in, which Wine keeps as text in <prefix>/user.reg:
//   [Software\\Brelvane\\Quillmoor] 1700000000
//   "InstallPath"="C:\\Games\\Q\\zorva.exe"
// Names and strings are escaped as Wine writes them (\\, \", \n..., \x<hex>, octal).
#include "platform/posix/wine_registry.h"

#include <optional>
#include <string>

#include "platform/ascii_case.h"
#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// A value is read into 1,024 bytes, of which the query is offered 1,023, terminator included.
constexpr std::size_t VALUE_BUFFER_SIZE = 1024;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

/// Unescapes the text from `pos` up to the unescaped `end` character, leaving `pos` after that
/// character. Escapes give UTF-16 units (written as UTF-8); other bytes are kept as they are.
/// Nothing when the line ends before `end`.
std::optional<std::string> unescape(const std::string& line, std::size_t& pos, char end) {
  std::string out;
  std::u16string units;  // escaped units pending, so that surrogate pairs convert together
  auto flush = [&] {
    out += toUtf8(units);
    units.clear();
  };
  while (pos < line.size() && line[pos] != end) {
    if (line[pos] != '\\' || pos + 1 >= line.size()) {
      flush();
      out += line[pos++];
      continue;
    }
    const char c = line[++pos];
    static const std::string controls = "abtnvfre";
    static const char16_t controlUnits[] = u"\a\b\t\n\v\f\r\x1b";
    if (const std::size_t k = controls.find(c); k != std::string::npos) {
      units += controlUnits[k];
      ++pos;
    } else if (c == 'x' && pos + 1 < line.size() && isHexDigit(line[pos + 1])) {
      unsigned value = 0;
      ++pos;
      for (int digits = 0; digits < 4 && pos < line.size() && isHexDigit(line[pos]); ++digits) {
        value = value * 16 + hexValue(line[pos++]);
      }
      units += static_cast<char16_t>(value);
    } else if (c >= '0' && c <= '7') {
      unsigned value = 0;
      for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
           ++digits) {
        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
      }
      units += static_cast<char16_t>(value);
    } else {
      // \\, \" and any unknown escape stand for the character itself.
      flush();
      out += line[pos++];
    }
  }
  flush();
  if (pos >= line.size()) return std::nullopt;
  ++pos;
  return out;
}

/// The REG_SZ data of `value` under `key` in the text of a Wine registry file. Nothing when
/// the key or the value is missing, or the value has another type.
std::optional<std::string> findStringValue(const std::string& file, const std::string& key,
                                           const std::string& value) {
  bool inKey = false;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t pos = 1;
    if (line.rfind('[', 0) == 0) {
      const std::optional<std::string> name = unescape(line, pos, ']');
      inKey = name && equalIgnoringAsciiCase(*name, key);
    } else if (inKey && line.rfind('"', 0) == 0) {
      const std::optional<std::string> name = unescape(line, pos, '"');
      if (!name || !equalIgnoringAsciiCase(*name, value)) continue;
      // "name"="text" is REG_SZ; str(2):, str(7):, hex(...):, dword: are the other types.
      if (line.compare(pos, 2, "=\"") != 0) return std::nullopt;
      pos += 2;
      return unescape(line, pos, '"');
    }
  }
  return std::nullopt;
}

}  // namespace

namespace posix {

std::string registryStringIn(const std::string& userReg, const char* key, const char* value) {
  std::optional<std::string> text = findStringValue(userReg, key, value);
  // The stored string carries its terminator; data that needs more than the query is offered
  // counts as missing, as on Windows.
  if (!text || text->size() + 1 > VALUE_BUFFER_SIZE - 1) return "";
  return text->substr(0, text->find('\0'));
}

}  // namespace posix

std::string readRegistryString(const char* key, const char* value) {
  const std::string prefix = posix::winePrefix();
  if (prefix.empty()) return "";
  const std::optional<std::string> file = readTextFile(prefix + "/user.reg");
  return file ? posix::registryStringIn(*file, key, value) : "";
}

}  // namespace platform
