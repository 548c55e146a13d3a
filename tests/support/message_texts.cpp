// The installer's texts as tests take them.
#include "tests/support/message_texts.h"

#include "platform/utf8.h"

namespace testing_support {

install::MessageTable installerMessages() {
  install::MessageTable table;
  for (std::size_t id = 0; id < install::MESSAGE_COUNT; ++id) {
    table.slots[id] = install::INSTALLER_MESSAGES[id];
  }
  return table;
}

std::string installerText(install::MessageId id) {
  return platform::toUtf8(install::INSTALLER_MESSAGES[id]);
}

}  // namespace testing_support
