// Integrity check of the package resource: its last 20 bytes are the SHA-1 of all before them.
#include "package/package_check.h"

#include <cstring>

#include "package/install_signals.h"
#include "package/sha1/sha1.h"

namespace install {

PackageBytes checkPackage(const platform::ResourceView& resource, const MessageTable& messages) {
  if (!resource.found || !resource.data || resource.size <= DIGEST_SIZE) {
    throw InstallAbort::unknownError();
  }
  const std::uint32_t covered = resource.size - static_cast<std::uint32_t>(DIGEST_SIZE);
  const Sha1Digest digest = sha1Digest(resource.data, covered);
  if (std::memcmp(digest.data(), resource.data + covered, DIGEST_SIZE) != 0) {
    throw InstallError{messages.text(MSG_CORRUPTED)};
  }
  return PackageBytes{resource.data, covered};
}

PackageBytes verifyPackage(const MessageTable& messages) {
  return checkPackage(platform::findResource(PATCHDATA_TYPE, IDR_PATCHDATA), messages);
}

}  // namespace install
