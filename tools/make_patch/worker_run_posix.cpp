// The system's part of the worker run on POSIX: the package served through the POSIX layer's
// system-call table, whose resource lookup is replaced for the length of a run and put back
// afterwards (served_package.h).
#include "tools/make_patch/served_package.h"

#include "platform/posix/system_calls.h"

namespace tools {

struct ServedPackage::Saved {
  platform::posix::ScopedSystemCalls restoreCalls;
};

ServedPackage::ServedPackage(const MappedFile& package) : saved_(std::make_unique<Saved>()) {
  platform::posix::systemCalls().findResource = lookUp;
  serve(&package);
}

ServedPackage::~ServedPackage() { serve(nullptr); }

}  // namespace tools
