// VS_VERSIONINFO laid out as nested blocks: length, value length, type, key, then the value
// and the children, each on a 4-byte boundary.
#include "tools/attaching/pe_version.h"

#include <algorithm>

#include "package/install_signals.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/sha1/sha1.h"
#include "platform/little_endian.h"
#include "resources/product_info.h"
#include "resources/resource_ids.h"

namespace tools {

namespace {

constexpr char VERSION_TYPE[] = "16";  // RT_VERSION
constexpr unsigned VERSION_ID = 1;

void putU16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void putU32(std::string& out, std::uint32_t value) {
  putU16(out, value & 0xFFFF);
  putU16(out, value >> 16);
}

/// The code point of the UTF-8 sequence at `at`, which ends after it; U+FFFD for a byte that
/// starts no valid sequence (which is then passed alone).
std::uint32_t nextCodePoint(const std::string& text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  at += length;
  static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = point >= SMALLEST[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
  return valid ? point : 0xFFFD;
}

/// UTF-8 as UTF-16 with its NUL; `units` (when given) counts the units with the NUL.
std::string utf16(const std::string& text, std::uint32_t* units = nullptr) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::uint32_t point = nextCodePoint(text, at);
    if (point < 0x10000) {
      putU16(out, point);
    } else {
      putU16(out, 0xD800 + ((point - 0x10000) >> 10));
      putU16(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  putU16(out, 0);
  if (units) *units = static_cast<std::uint32_t>(out.size() / 2);
  return out;
}

void alignTo4(std::string& out) {
  while (out.size() % 4) out += '\0';
}

/// One block. `valueLength` is in bytes for binary values, in UTF-16 units for text ones.
std::string block(const std::string& key, const std::string& value, std::uint32_t valueLength,
                  bool text, const std::vector<std::string>& children = {}) {
  std::string out(6, '\0');
  out += utf16(key);
  alignTo4(out);
  out += value;
  for (const std::string& child : children) {
    alignTo4(out);
    out += child;
  }
  std::string header;
  putU16(header, static_cast<std::uint32_t>(out.size()));
  putU16(header, valueLength);
  putU16(header, text ? 1 : 0);
  return out.replace(0, 6, header);
}

std::string stringEntry(const std::string& key, const std::string& value) {
  std::uint32_t units = 0;
  std::string text = utf16(value, &units);
  return block(key, text, units, true);
}

std::string fixedFileInfo(std::uint32_t packageVersion) {
  const std::array<std::uint16_t, 4> parts = versionParts(packageVersion);
  const std::uint32_t high = static_cast<std::uint32_t>(parts[0]) << 16 | parts[1];
  const std::uint32_t low = static_cast<std::uint32_t>(parts[2]) << 16 | parts[3];
  std::string out;
  for (std::uint32_t field : {0xFEEF04BDu, 0x00010000u, high, low, high, low,
                              0x3Fu,        // every flag is meaningful
                              0u,           // none set
                              0x00040004u,  // Windows NT, 32-bit Windows
                              1u,           // an application
                              0u, 0u, 0u}) {
    putU32(out, field);
  }
  return out;
}

/// The most bytes of a package read for its version: the stream's first bytes decode to far
/// more than the payload's first four (and the x86 filter's few bytes behind them).
constexpr std::uint64_t VERSION_READ_LIMIT = 1u << 20;

/// The version that the package's payload starts with; nothing for bytes that are no package.
std::optional<std::uint32_t> packageVersionOf(const SplicedBytes& package) {
  try {
    if (package.size() < install::DIGEST_SIZE) throw install::InstallAbort::unknownError();
    const std::string start = package.slice(0, std::min(package.size() - install::DIGEST_SIZE, VERSION_READ_LIMIT));
    const install::PayloadStart payload = install::decodePayloadStart(
        reinterpret_cast<const unsigned char*>(start.data()), static_cast<std::uint32_t>(start.size()), 4);
    if (payload.bytes.size() == 4) {
      return static_cast<std::uint32_t>(
          platform::loadU32(reinterpret_cast<const unsigned char*>(payload.bytes.data())));
    }
  } catch (const install::InstallError&) {
  } catch (const install::InstallAbort&) {
  }
  return std::nullopt;
}

}  // namespace

std::array<std::uint16_t, 4> versionParts(std::uint32_t packageVersion) {
  if (packageVersion <= 0xFFFF) return {static_cast<std::uint16_t>(packageVersion), 0, 0, 0};
  return {static_cast<std::uint16_t>(packageVersion >> 16),
          static_cast<std::uint16_t>(packageVersion & 0xFFFF), 0, 0};
}

std::string versionText(std::uint32_t packageVersion) {
  return std::to_string(static_cast<std::int32_t>(packageVersion));
}

std::string versionResource(std::uint32_t packageVersion, const VersionTexts& texts) {
  const std::string version = versionText(packageVersion);
  const std::string strings = block(
      "StringFileInfo", "", 0, true,
      {block("000004B0", "", 0, true,
             {stringEntry("CompanyName", COMPANY_NAME),
              stringEntry("FileDescription", FILE_DESCRIPTION),
              stringEntry("FileVersion", version),
              stringEntry("LegalCopyright", texts.copyright.empty() ? COPYRIGHT : texts.copyright),
              stringEntry("OriginalFilename", ORIGINAL_FILE_NAME),
              stringEntry("ProductName", PRODUCT_NAME),
              stringEntry("ProductVersion",
                          texts.gameVersion.empty() ? version : texts.gameVersion)})});
  std::string translation;
  putU16(translation, 0);     // language neutral
  putU16(translation, 1200);  // Unicode
  const std::string variables =
      block("VarFileInfo", "", 0, true, {block("Translation", translation, 4, false)});
  const std::string fixed = fixedFileInfo(packageVersion);
  return block("VS_VERSION_INFO", fixed, static_cast<std::uint32_t>(fixed.size()), false,
               {strings, variables});
}

std::vector<Attachment> withPackageVersion(std::vector<Attachment> attachments,
                                           bool* unversioned, const VersionTexts& texts) {
  for (const Attachment& attachment : std::vector<Attachment>(attachments)) {
    if (attachment.type != install::PATCHDATA_TYPE || attachment.id != IDR_PATCHDATA) continue;
    const std::optional<std::uint32_t> version = packageVersionOf(attachment.bytes);
    if (version) {
      attachments.push_back({VERSION_TYPE, VERSION_ID, versionResource(*version, texts)});
    } else if (unversioned) {
      *unversioned = true;
    }
  }
  return attachments;
}

}  // namespace tools
