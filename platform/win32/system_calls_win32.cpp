// The table of Windows entry points, filled with the real ones.
#include "platform/win32/system_calls.h"

#include <iowin32.h>

namespace platform::win32 {

SystemCalls realSystemCalls() {
  // The values match the members of SystemCalls by position alone, so a new entry goes at the same
  // place in both. The empty braces hold the place of archiveFiles with null callbacks until the
  // call below fills them.
  SystemCalls calls{
      [](const char* path, const char* mode) { return std::fopen(path, mode); },
      [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
        return std::fwrite(bytes, size, count, stream);
      },
      [](std::FILE* stream) { return std::fclose(stream); },
      MoveFileExA,
      DeleteFileA,
      CreateHardLinkA,
      CopyFileA,
      CreateDirectoryA,
      CreateFileA,
      FlushFileBuffers,
      {},
      findOwnResource,
  };
  fill_win32_filefunc(&calls.archiveFiles);
  return calls;
}

SystemCalls& systemCalls() {
  // Built on the first call and shared from then on; handing out a reference lets a replaced entry
  // reach every later caller.
  static SystemCalls calls = realSystemCalls();
  return calls;
}

}  // namespace platform::win32
