// The installer's texts, built into the tools from resources/messages.txt, so that the
// worker they run shows its real texts.
#pragma once

#include "package/messages.h"

namespace tools {

/// Points every slot of `table` at the installer's text for that id. The texts live as long
/// as the process. Cannot fail.
void fillInstallerMessages(install::MessageTable& table);

}  // namespace tools
