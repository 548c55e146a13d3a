// Archive file access on Windows: minizip's own Win32 callbacks (CreateFileA, ReadFile,
// WriteFile, SetFilePointer, CloseHandle) and CharLowerA for member names.
#include "platform/zip_file_funcs.h"  // brings <ioapi.h>, which <iowin32.h> needs first

#include <windows.h>

#include <iowin32.h>

namespace platform {

void fillZipFileFuncs(zlib_filefunc_def& funcs) { fill_win32_filefunc(&funcs); }

void lowerCaseAnsi(std::string& name) {
  // CharLowerA takes a pointer whose high word is zero as a single character; an empty string
  // has nothing to lower anyway.
  if (!name.empty()) CharLowerA(&name[0]);
}

}  // namespace platform
