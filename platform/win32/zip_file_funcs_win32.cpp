// Archive file access on Windows: minizip's own Win32 callbacks (CreateFileA, ReadFile,
// WriteFile, SetFilePointer, CloseHandle), with the calls that can fail a rebuild (open, write,
// close) made through the system-call table; and CharLowerA for member names.
#include "platform/zip_file_funcs.h"  // brings <ioapi.h>, which <iowin32.h> needs first

#include <windows.h>

#include <iowin32.h>

#include "platform/win32/system_calls.h"

namespace platform {

namespace {

using win32::systemCalls;

voidpf openFile(voidpf opaque, const char* filename, int mode) {
  return systemCalls().archiveFiles.zopen_file(opaque, filename, mode);
}

uLong writeFile(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
  return systemCalls().archiveFiles.zwrite_file(opaque, stream, buffer, size);
}

int closeFile(voidpf opaque, voidpf stream) {
  return systemCalls().archiveFiles.zclose_file(opaque, stream);
}

}  // namespace

void fillZipFileFuncs(zlib_filefunc_def& funcs) {
  fill_win32_filefunc(&funcs);
  funcs.zopen_file = openFile;
  funcs.zwrite_file = writeFile;
  funcs.zclose_file = closeFile;
}

void lowerCaseAnsi(std::string& name) {
  // CharLowerA takes a pointer whose high word is zero as a single character; an empty string
  // has nothing to lower anyway.
  if (!name.empty()) CharLowerA(&name[0]);
}

}  // namespace platform
