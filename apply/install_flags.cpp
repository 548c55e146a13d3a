// The process-wide install flags, progress and outcome.
#include "apply/install_flags.h"

namespace install {

InstallFlags installFlags;
InstallProgress installProgress;
InstallOutcome installOutcome;

}  // namespace install
