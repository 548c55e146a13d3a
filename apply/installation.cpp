// An installation's state as it starts.
#include "apply/installation.h"

#include "platform/zip_file_funcs.h"

namespace install {

Installation::Installation() { platform::fillZipFileFuncs(zipFileFuncs); }

}  // namespace install
