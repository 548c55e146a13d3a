// The Windows installer's version resource (type 16, id 1): the product's names, a copyright
// line and, as file version, the version of the package it carries; as product version the
// game's version as players know it ("1.5") where the author gives one, else the package's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/attaching/resource_attacher.h"

namespace tools {

/// The fixed version's four parts for a package version: "N.0.0.0" up to 65535, above that
/// the high and the low 16 bits as the first two parts.
std::array<std::uint16_t, 4> versionParts(std::uint32_t packageVersion);

/// The version as the Linux edition's --version prints it: signed decimal.
std::string versionText(std::uint32_t packageVersion);

/// What the patch's author says of the patch in the file's properties; empty for the defaults.
struct VersionTexts {
  std::string copyright;    ///< UTF-8; else resources/product_info.h's COPYRIGHT
  std::string gameVersion;  ///< UTF-8, e.g. "1.5"; else the package's version as text
};

/// A whole VS_VERSIONINFO for an installer carrying a package of `packageVersion`, with the
/// names of resources/product_info.h and `texts`, language neutral, Unicode. The fixed
/// versions and FileVersion are always the package's.
std::string versionResource(std::uint32_t packageVersion, const VersionTexts& texts = {});

/// `attachments`, and when they hold a package (PATCHDATA 101) its version resource too, with
/// `texts`. Bytes that are no installer package have no version: then nothing is added,
/// `unversioned` (when given) becomes true, and the executable keeps the version resource it
/// has. A package left in its file is read there, its first megabyte at most. Raises
/// FileReadError when that file cannot be read.
std::vector<Attachment> withPackageVersion(std::vector<Attachment> attachments,
                                           bool* unversioned = nullptr,
                                           const VersionTexts& texts = {});

}  // namespace tools
