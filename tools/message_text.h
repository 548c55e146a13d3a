// The installer's message text (resources/messages.txt), built into the tools, so that the
// worker they run shows its real texts.
#pragma once

#include "package/messages.h"

namespace tools {

/// Points every slot of `table` at the installer's text for that id. The texts live as long
/// as the process. Cannot fail.
void fillInstallerMessages(const char16_t* (&table)[install::MESSAGE_COUNT]);

}  // namespace tools
