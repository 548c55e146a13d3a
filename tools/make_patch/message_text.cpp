// The installer's texts from the header the build writes.
#include "tools/make_patch/message_text.h"

#include "installer_messages.h"

namespace tools {

void fillInstallerMessages(install::MessageTable& table) {
  for (std::size_t id = 0; id < install::MESSAGE_COUNT; ++id) {
    table.slots[id] = install::INSTALLER_MESSAGES[id];
  }
}

}  // namespace tools
