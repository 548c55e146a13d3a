// Archive file access on Linux, over the same path mapping and system-call table as the
// staging files, so that tests can make the archive writer's writes or close fail. The modes
// follow the Windows callbacks: reading opens existing files only, creating truncates.
#include "platform/zip_file_funcs.h"

#include <cstdio>

#include "platform/posix/native_path.h"
#include "platform/posix/system_calls.h"

namespace platform {

namespace {

using posix::nativePath;
using posix::systemCalls;

std::FILE* asStream(voidpf stream) { return static_cast<std::FILE*>(stream); }

voidpf openFile(voidpf, const char* filename, int mode) {
  if (filename == nullptr) return nullptr;
  const char* how = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    how = "rb";
  } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
    how = "r+b";
  } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
    how = "w+b";
  } else {
    return nullptr;
  }
  return systemCalls().fopen(nativePath(filename).c_str(), how);
}

uLong readFile(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(std::fread(buffer, 1, size, asStream(stream)));
}

uLong writeFile(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<uLong>(systemCalls().fwrite(buffer, 1, size, asStream(stream)));
}

long tellFile(voidpf, voidpf stream) { return static_cast<long>(::ftello(asStream(stream))); }

long seekFile(voidpf, voidpf stream, uLong offset, int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    default: return -1;
  }
  return ::fseeko(asStream(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

// A buffered stream may only fail its writes at the close, so the close's result counts.
int closeFile(voidpf, voidpf stream) { return systemCalls().fclose(asStream(stream)) == 0 ? 0 : -1; }

// The end of the file is no error, as with the Windows callbacks.
int fileError(voidpf, voidpf stream) { return std::ferror(asStream(stream)) ? -1 : 0; }

}  // namespace

void fillZipFileFuncs(zlib_filefunc_def& funcs) {
  funcs.zopen_file = openFile;
  funcs.zread_file = readFile;
  funcs.zwrite_file = writeFile;
  funcs.ztell_file = tellFile;
  funcs.zseek_file = seekFile;
  funcs.zclose_file = closeFile;
  funcs.zerror_file = fileError;
  funcs.opaque = nullptr;
}

void lowerCaseAnsi(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

}  // namespace platform
