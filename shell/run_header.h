// The lines that open one run in the /LOG file: when it started, what it carries, and the
// game it patches with the versions from and to.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace install {

/// The version of the package this installer carries, read from the start of its payload
/// without the integrity check (the installation makes it); none when there is no package or
/// its start cannot be decoded. Never raises.
std::optional<std::int32_t> carriedPatchVersion();

/// "==== 2026-12-17 21:30:05: Quillmoor patch installer, patch version 15" at local time
/// `started` ("patch version unknown" without one).
std::string runStartLine(std::optional<std::int32_t> patchVersion, std::time_t started);

/// "Game folder: D:\Games\Quillmoor, version 14 -> 15", reading the installed version from
/// curver.txt in the current folder ("version 0 (no curver.txt)" without it). Never raises.
std::string gameLine(const std::string& folder, std::optional<std::int32_t> patchVersion);

}  // namespace install
