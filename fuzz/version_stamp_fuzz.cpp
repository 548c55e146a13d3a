// parseVersionStamp against the rules of "curver.txt" written out plainly: whitespace, a sign
// and decimal digits within the signed 32-bit range give the version, and the next run of
// non-whitespace the tag; any other start gives version 0 and no tag.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apply/version_stamp.h"
#include "fuzz/fuzz_support.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

install::VersionStamp expectedStamp(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && isSpace(text[at])) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const std::size_t digits = at;
  std::int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Past 2^31 the number is out of range however it goes on.
    if (magnitude <= (std::int64_t{1} << 31)) magnitude = magnitude * 10 + (text[at] - '0');
  }
  if (at == digits || magnitude > (std::int64_t{1} << 31) - (negative ? 0 : 1)) return {};

  install::VersionStamp stamp;
  stamp.version = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  while (at < text.size() && isSpace(text[at])) ++at;
  const std::size_t tag = at;
  while (at < text.size() && !isSpace(text[at])) ++at;
  stamp.editionTag = text.substr(tag, at - tag);
  return stamp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const install::VersionStamp parsed = install::parseVersionStamp(text);
  const install::VersionStamp expected = expectedStamp(text);
  fuzz::require(parsed.version == expected.version, "the version differs from the file's rules");
  fuzz::require(parsed.editionTag == expected.editionTag,
                "the edition tag differs from the file's rules");
  return 0;
}
