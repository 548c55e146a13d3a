// Laying out the status line in the terminal's width.
#include "shell/posix/status_line.h"

#include <algorithm>
#include <cstdint>

namespace install {

namespace {

constexpr int FULL_BAR = 30;
// A bar narrower than this says no more than the percentage beside it.
constexpr int SHORTEST_BAR = 10;
// Room the status text keeps when it has to be cut, so that a word or two still shows.
constexpr int SHORTEST_STATUS = 8;
constexpr char ELLIPSIS[] = "...";

/// The code point starting at text[i] and its length in bytes; a malformed byte counts as
/// one character of its own.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) length = 1;
  if (length == 1) return lead;
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return code;
}

int charWidth(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
      (c >= 0xFE00 && c <= 0xFE0F)) {
    return 0;
  }
  struct Range {
    char32_t first, last;
  };
  // East Asian wide and full-width blocks.
  static const Range WIDE[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                               {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                               {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                               {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                               {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const Range& range : WIDE) {
    if (c >= range.first && c <= range.last) return 2;
  }
  return 1;
}

std::string bar(int percent, int width) {
  const int filled = percent * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

}  // namespace

int displayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    width += charWidth(decodeAt(text, i, length));
  }
  return width;
}

std::string cutToWidth(std::string_view text, int width) {
  int used = 0;
  std::size_t end = 0;
  for (std::size_t length = 0; end < text.size(); end += length) {
    const int next = charWidth(decodeAt(text, end, length));
    if (used + next > width) break;
    used += next;
  }
  return std::string(text.substr(0, end));
}

std::string layoutStatusLine(const StatusParts& parts, int columns) {
  const int limit = std::max(columns - 1, 1);
  const bool progress = parts.percent >= 0;
  const int percent = std::min(parts.percent, 100);
  const std::string figure = progress ? std::to_string(percent) + "%" : "";
  const std::string hints[] = {
      parts.key.empty() ? "" : "  (" + parts.key + ": " + parts.action + ")",
      parts.key.empty() ? "" : "  (" + parts.key + ")",
      "",
  };
  const int statusWidth = displayWidth(parts.status);
  const std::string plainProgress = progress ? "  " + figure : "";

  for (const std::string& hint : hints) {
    const int fixed = statusWidth + displayWidth(plainProgress) + displayWidth(hint);
    // The bar is the first to give way, so it is only tried beside the whole hint.
    if (progress && &hint == &hints[0]) {
      const int barWidth = std::min(FULL_BAR, limit - fixed - 3);  // "[", "]" and a space
      if (barWidth >= SHORTEST_BAR) {
        return parts.status + "  " + bar(percent, barWidth) + " " + figure + hint;
      }
    }
    if (fixed <= limit) return parts.status + plainProgress + hint;
  }

  const int room = limit - displayWidth(plainProgress);
  const int ellipsis = static_cast<int>(sizeof ELLIPSIS) - 1;
  if (room >= SHORTEST_STATUS + ellipsis) {
    return cutToWidth(parts.status, room - ellipsis) + ELLIPSIS + plainProgress;
  }
  return cutToWidth(parts.status + plainProgress, limit);
}

}  // namespace install
