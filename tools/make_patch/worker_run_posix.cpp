// The system's part of the worker run on POSIX: the package served through the POSIX layer's
// system-call table, whose resource lookup is replaced for the length of a run and put back
// afterwards (served_package.h).
#include "tools/make_patch/served_package.h"

#include <string>

#include "package/package_check.h"
#include "platform/posix/system_calls.h"
#include "resources/resource_ids.h"

namespace tools {

namespace {

/// The system-call table holds plain function pointers, so the package it serves is reached
/// through this pointer, set for the length of one run.
const MappedFile* servedPackage = nullptr;

platform::ResourceView servePackage(const char* type, unsigned id) {
  platform::ResourceView view;
  if (servedPackage && std::string(type) == install::PATCHDATA_TYPE && id == IDR_PATCHDATA) {
    view.found = true;
    view.data = reinterpret_cast<const unsigned char*>(servedPackage->bytes().data());
    view.size = static_cast<std::uint32_t>(servedPackage->bytes().size());
  }
  return view;
}

}  // namespace

struct ServedPackage::Saved {
  platform::posix::ScopedSystemCalls restoreCalls;
};

ServedPackage::ServedPackage(const MappedFile& package) : saved_(std::make_unique<Saved>()) {
  platform::posix::systemCalls().findResource = servePackage;
  servedPackage = &package;
}

ServedPackage::~ServedPackage() { servedPackage = nullptr; }

}  // namespace tools
