// The package resource served from make_patch's mapping: the lookup both systems' layers are
// given while a ServedPackage lives (served_package_posix.cpp, served_package_win32.cpp).
#include "tools/make_patch/served_package.h"

#include <string>

#include "package/package_check.h"
#include "resources/resource_ids.h"

namespace tools {

namespace {

/// The system-call tables hold plain function pointers, so the package they serve is reached
/// through this pointer, set for the length of one run.
const MappedFile* servedPackage = nullptr;

}  // namespace

platform::ResourceView ServedPackage::lookUp(const char* type, unsigned id) {
  platform::ResourceView view;
  if (servedPackage && std::string(type) == install::PATCHDATA_TYPE && id == IDR_PATCHDATA) {
    view.found = true;
    view.data = reinterpret_cast<const unsigned char*>(servedPackage->bytes().data());
    view.size = static_cast<std::uint32_t>(servedPackage->bytes().size());
  }
  return view;
}

void ServedPackage::serve(const MappedFile* package) { servedPackage = package; }

}  // namespace tools
