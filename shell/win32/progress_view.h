// The progress dialog with the /LOG file behind it (front_end.h has the one without).
#pragma once

#include "apply/installation.h"
#include "shell/install_log.h"

namespace install {

/// runProgressDialog, with every step of the worker also written to `log` (none when null).
/// With a log it returns only once the worker's thread has ended, so that the log is whole
/// and the outcome final.
void runProgressDialog(Installation& installation, InstallLog* log);

}  // namespace install
