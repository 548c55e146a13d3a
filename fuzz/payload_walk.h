// The payload walk of the installer, keeping what it reads instead of writing files, for the
// harnesses that check the payload's structure.
#pragma once

#include "package/payload_reader.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"

namespace fuzz {

/// Walks the whole payload with the installer's walk (install::walkPayload) and returns what
/// it read as a payload description (package/payload_write.h), laid out as `layout` says.
/// Raises what the walk raises.
install::PayloadDescription describePayload(install::PayloadReader& reader,
                                            install::PayloadLayout layout);

/// True when both describe the same payload, field by field.
bool sameDescription(const install::PayloadDescription& a, const install::PayloadDescription& b);

}  // namespace fuzz
