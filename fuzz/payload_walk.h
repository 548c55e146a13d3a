// A walk over a whole payload in the installer's order that keeps what it reads instead of
// writing files, for the harnesses that check the payload's structure.
#pragma once

#include "package/payload_reader.h"
#include "tools/payload_builder.h"

namespace fuzz {

/// Reads the version, the file records, the archive records with their members and deleted
/// members, and the deletion section (with the installer's own readDeletionSection), then
/// requires the end (expectEnd). Returns what it read; raises what the reader raises.
tools::PayloadDescription walkPayload(install::PayloadReader& reader);

/// True when both describe the same payload, field by field.
bool sameDescription(const tools::PayloadDescription& a, const tools::PayloadDescription& b);

}  // namespace fuzz
