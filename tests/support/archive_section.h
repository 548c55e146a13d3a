// Running a payload's archive section in a test and telling how it ended.
#pragma once

#include <ostream>

#include "apply/installation.h"
#include "apply/staging.h"
#include "package/payload_reader.h"

namespace testing_support {

enum class Outcome { rebuilt, cancelled, unknownError, writeError };

void PrintTo(Outcome outcome, std::ostream* out);

/// Walks the archive section of `reader`, positioned at its start, staging each record as the
/// installation does. A write error must carry the installation's MSG_WRITE_ERROR text.
Outcome runArchiveSection(install::PayloadReader& reader, const install::Installation& installation,
                          install::StagingList& staging);

}  // namespace testing_support
