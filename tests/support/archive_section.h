// Running a payload's archive section in a test and telling how it ended.
#pragma once

#include <ostream>

#include "apply/install_flags.h"
#include "apply/staging.h"
#include "package/payload_reader.h"

namespace testing_support {

enum class Outcome { rebuilt, cancelled, unknownError, writeError };

void PrintTo(Outcome outcome, std::ostream* out);

/// Runs rebuildArchives on `reader`, positioned at the archive section. A write error must
/// carry the table's MSG_WRITE_ERROR text.
Outcome runArchiveSection(install::PayloadReader& reader, const install::InstallFlags& flags,
                          install::StagingList& staging);

}  // namespace testing_support
