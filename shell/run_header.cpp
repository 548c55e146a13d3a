// The run's opening lines in the log, from the clock, the carried package and curver.txt.
#include "shell/run_header.h"

#include <exception>

#include "apply/version_stamp.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/sha1/sha1.h"
#include "platform/little_endian.h"
#include "platform/platform.h"
#include "resources/product_info.h"
#include "resources/resource_ids.h"

namespace install {

namespace {

std::string versionText(std::optional<std::int32_t> version) {
  return version ? std::to_string(*version) : "unknown";
}

}  // namespace

std::optional<std::int32_t> carriedPatchVersion() {
  try {
    const platform::ResourceView package = platform::findResource(PATCHDATA_TYPE, IDR_PATCHDATA);
    if (!package.found || !package.data || package.size <= DIGEST_SIZE) return std::nullopt;
    const PayloadStart start = decodePayloadStart(
        package.data, package.size - static_cast<std::uint32_t>(DIGEST_SIZE), 4);
    if (start.bytes.size() < 4) return std::nullopt;
    return static_cast<std::int32_t>(
        platform::loadU32(reinterpret_cast<const unsigned char*>(start.bytes.data())));
  } catch (...) {
    // A damaged package is the installation's to report; the log's first line only lacks it.
    return std::nullopt;
  }
}

std::string runStartLine(std::optional<std::int32_t> patchVersion, std::time_t started) {
  char when[32] = "unknown time";
  if (const std::tm* local = std::localtime(&started)) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", local);
  }
  return std::string("==== ") + when + ": " + FILE_DESCRIPTION + ", patch version " +
         versionText(patchVersion);
}

std::string gameLine(const std::string& folder, std::optional<std::int32_t> patchVersion) {
  std::string installed = std::string("0 (no ") + VERSION_STAMP_FILE + ")";
  try {
    if (platform::entryExists(VERSION_STAMP_FILE)) {
      installed = std::to_string(readVersionStamp().version);
    }
  } catch (const std::exception&) {
    installed = "unknown";
  }
  return "Game folder: " + folder + ", version " + installed + " -> " + versionText(patchVersion);
}

}  // namespace install
