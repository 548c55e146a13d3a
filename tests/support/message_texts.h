// The installer's own texts for tests, from the header the build writes from
// resources/messages.txt, and an installation that carries them as the start-up would.
#pragma once

#include <string>

#include "apply/installation.h"
#include "installer_messages.h"
#include "package/messages.h"

namespace testing_support {

/// A table whose slots point at the installer's own texts.
install::MessageTable installerMessages();

/// The installer's text of message `id` in UTF-8, as a scripted user reports it.
std::string installerText(install::MessageId id);

/// An installation as the start-up makes it, with the installer's own texts.
struct TestInstallation : install::Installation {
  TestInstallation() { messages = installerMessages(); }
};

}  // namespace testing_support
