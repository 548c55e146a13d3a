// Packages and archives for whole-installation tests on Linux: packages from our builder with
// small, quick settings, carried as the running executable's resource through the POSIX
// system-call table, and ZIP archives made by Python's zipfile.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "package/payload_write.h"

namespace testing_support {

/// The package holding `payload`: the shipped format, with a small dictionary and a fast
/// preset so that tests build it in milliseconds.
std::string smallPackage(const std::string& payload);
std::string smallPackage(const install::PayloadDescription& payload);

/// Makes `package` the running executable's package resource, in place of any other, by
/// replacing the system-call table's resource lookup. Restore the table (ScopedSystemCalls)
/// to end it.
void carryPackage(std::string package);

/// Writes a ZIP archive with Python's zipfile: deflated members, in the order given. False
/// when Python could not write it.
bool makeZip(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace testing_support
