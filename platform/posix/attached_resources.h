// Resources of the Linux edition: a table attached after the executable's image.
#pragma once

#include "platform/platform.h"

namespace platform::posix {

/// Finds resource `id` of the named type in the table attached to the running executable.
ResourceView findAttachedResource(const char* type, unsigned id);

}  // namespace platform::posix
