// What the archive update needs from the system: the file callbacks through which minizip
// opens, reads and writes every archive, and the ANSI lower-casing of member names.
#pragma once

#include <ioapi.h>

#include <string>

namespace platform {

/// Fills `funcs` with this system's archive file callbacks. Opening for reading takes existing
/// files only; opening to create makes the file anew or truncates it. Paths are the payload's
/// narrow names, relative to the current folder. Cannot fail.
void fillZipFileFuncs(zlib_filefunc_def& funcs);

/// Lower-cases `name` in place as the system's ANSI code page does; 'A'-'Z' always become
/// 'a'-'z'. Cannot fail.
void lowerCaseAnsi(std::string& name);

}  // namespace platform
