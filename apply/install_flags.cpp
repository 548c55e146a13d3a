// The process-wide install flags.
#include "apply/install_flags.h"

namespace install {

InstallFlags installFlags;
InstallProgress installProgress;

}  // namespace install
