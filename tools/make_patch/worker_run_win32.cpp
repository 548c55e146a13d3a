// The system's part of the worker run on Windows: the package served through the Windows layer's
// system-call table, whose resource lookup is replaced for the length of a run and put back
// afterwards (served_package.h).
#include "tools/make_patch/served_package.h"

#include "platform/win32/system_calls.h"

namespace tools {

struct ServedPackage::Saved {
  platform::win32::ScopedSystemCalls restoreCalls;
};

ServedPackage::ServedPackage(const MappedFile& package) : saved_(std::make_unique<Saved>()) {
  platform::win32::systemCalls().findResource = lookUp;
  serve(&package);
}

ServedPackage::~ServedPackage() { serve(nullptr); }

}  // namespace tools
