// The installer's own thirteen texts, put into the message table for tests that run the
// worker without the start-up sequence.
#pragma once

#include "package/messages.h"

namespace testing_support {

/// The installer's texts, by message id.
extern const char16_t* const INSTALLER_MESSAGES[install::MESSAGE_COUNT];

/// Fills every slot of install::MessageTable with the installer's text.
void useInstallerMessages();

}  // namespace testing_support
