// The body of the installer's background thread: one whole installation, from the package
// carried by the executable to the success texts, or to the single failure path.
#pragma once

#include <cstdint>

#include "apply/dialog.h"
#include "apply/installation.h"
#include "platform/platform.h"

namespace install {

/// Runs one installation and reports to `dialog`: status texts, boxes, and after a failure or
/// a cancellation the end of the dialog. Reads the installation's flags and texts, publishes
/// its progress, and records how it ended in its outcome. Returns 0 on every path.
std::uint32_t UpdateWorker(Dialog& dialog, Installation& installation);

}  // namespace install
