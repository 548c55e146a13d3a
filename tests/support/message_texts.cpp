// The thirteen texts, as the user reads them.
#include "tests/support/message_texts.h"

#include "package/messages.h"

namespace testing_support {

const char16_t* const INSTALLER_MESSAGES[install::MESSAGE_COUNT] = {
    u"Patch cann't be installed while game is running. Please, shutdown the game!",
    u"Extracting data...",
    u"Patch is being installed. Please wait...",
    u"Cancel",
    u"Update installed successfully!",
    u"Close",
    u"File is corrupted! Update impossible.",
    u"Unknown error",
    u"Write error to a temporary file. Possibly no free space in the disc with the game folder.",
    u"This patch is for the English version only!",
    u"Patch is already installed! Do you want to reinstall this patch?",
    u"Setup found a newer version installed! Continue any way?",
    u"Choose the installation path for the patch:",
};

void useInstallerMessages() {
  for (std::size_t id = 0; id < install::MESSAGE_COUNT; ++id) {
    install::MessageTable[id] = INSTALLER_MESSAGES[id];
  }
}

}  // namespace testing_support
