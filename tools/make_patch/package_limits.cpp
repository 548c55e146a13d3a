// The check of a patch's size against what the 32-bit installer carries.
#include "tools/make_patch/package_limits.h"

#include <string>

#include "tools/make_patch/game_folder_scan.h"

namespace tools {

namespace {

std::string megabytes(std::uint64_t bytes) {
  // Rounded up, so that a size just over the limit never reads as equal to it.
  return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

}  // namespace

void checkPackageFits(std::uint64_t packageSize, std::uint64_t payloadSize) {
  if (packageSize + payloadSize <= MAX_PACKAGE_AND_PAYLOAD) return;
  throw PatchInputError(
      "the patch is too large for the 32-bit installer: the package (" + megabytes(packageSize) +
      ") and the payload it decodes to (" + megabytes(payloadSize) + ") take " +
      megabytes(packageSize + payloadSize) + " together, and it carries at most " +
      std::to_string(MAX_PACKAGE_AND_PAYLOAD / 1'000'000) +
      " MB; split the update into several patches");
}

}  // namespace tools
