// The installer's own thirteen texts, put into the message table for tests that run the
// worker without the start-up sequence.
#pragma once

namespace testing_support {

/// Fills every slot of install::MessageTable with the installer's text.
void useInstallerMessages();

}  // namespace testing_support
