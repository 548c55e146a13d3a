// The package's integrity check: find the PATCHDATA resource and verify its SHA-1 trailer.
#pragma once

#include <cstdint>

#include "package/messages.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace install {

inline constexpr char PATCHDATA_TYPE[] = RESOURCE_TYPE_TEXT(IDR_PATCHDATA_TYPE);

/// The package bytes in the executable's image, without their digest trailer.
struct PackageBytes {
  const unsigned char* data;
  std::uint32_t size;
};

/// Finds PATCHDATA 101 in the running executable and checks it (see checkPackage).
PackageBytes verifyPackage(const MessageTable& messages);

/// Checks a package resource in place and returns its bytes without the trailer. Raises
/// InstallAbort (reportUnknown) when the resource is missing, has no bytes, or has 20 bytes
/// or fewer; InstallError with MSG_CORRUPTED when the trailer is not the SHA-1 of the rest.
PackageBytes checkPackage(const platform::ResourceView& resource, const MessageTable& messages);

}  // namespace install
