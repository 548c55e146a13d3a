// The archive section's outcome, as the tests compare it.
#include "tests/support/archive_section.h"

#include <gtest/gtest.h>

#include "apply/payload_staging.h"
#include "package/install_signals.h"
#include "package/payload_walk.h"

namespace testing_support {

void PrintTo(Outcome outcome, std::ostream* out) {
  switch (outcome) {
    case Outcome::rebuilt: *out << "rebuilt"; return;
    case Outcome::cancelled: *out << "cancelled silently"; return;
    case Outcome::unknownError: *out << "Unknown error"; return;
    case Outcome::writeError: *out << "write error"; return;
  }
}

Outcome runArchiveSection(install::PayloadReader& reader, const install::Installation& installation,
                          install::StagingList& staging) {
  try {
    // The visitor goes before the signal is handled here, closing any archive still open.
    install::PayloadStaging archives(installation, staging);
    install::walkArchiveSection(reader, archives);
  } catch (const install::InstallAbort& abort) {
    return abort.reportUnknown ? Outcome::unknownError : Outcome::cancelled;
  } catch (const install::InstallError& error) {
    EXPECT_EQ(error.text, installation.messages.text(install::MSG_WRITE_ERROR));
    return Outcome::writeError;
  }
  return Outcome::rebuilt;
}

}  // namespace testing_support
