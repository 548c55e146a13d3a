// The Windows calls of the file layer that can fail, gathered in one table so that tests can
// make any of them fail on demand (the Nth write, one replacement) while the rest stay real.
// Wine is laxer than Windows in places (it replaces read-only files, deletes open ones), so
// these failures would otherwise never be seen under Wine.
#pragma once

#include <windows.h>

#include <ioapi.h>

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"
#include "platform/scoped_restore.h"

namespace platform::win32 {

struct SystemCalls {
  std::FILE* (*fopen)(const char* path, const char* mode);
  std::size_t (*fwrite)(const void* bytes, std::size_t size, std::size_t count, std::FILE* stream);
  int (*fclose)(std::FILE* stream);
  BOOL(WINAPI* moveFileEx)(LPCSTR from, LPCSTR to, DWORD flags);
  BOOL(WINAPI* deleteFile)(LPCSTR path);
  BOOL(WINAPI* createHardLink)(LPCSTR name, LPCSTR existing, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* copyFile)(LPCSTR existing, LPCSTR name, BOOL failIfExists);
  BOOL(WINAPI* createDirectory)(LPCSTR path, LPSECURITY_ATTRIBUTES security);
  HANDLE(WINAPI* createFile)(LPCSTR path, DWORD access, DWORD sharing,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
                             HANDLE model);
  BOOL(WINAPI* flushFileBuffers)(HANDLE file);
  /// minizip's Win32 archive callbacks (CreateFileA, ReadFile, WriteFile, SetFilePointer,
  /// CloseHandle), as fill_win32_filefunc fills them; the archive update calls them through
  /// this table.
  zlib_filefunc_def archiveFiles;
  /// The running executable's resources; the author's tools serve a package from a file here.
  ResourceView (*findResource)(const char* type, unsigned id);
};

/// The resource `id` of the named type in the running executable's own image.
ResourceView findOwnResource(const char* type, unsigned id);

/// The table in use. Tests replace entries; ScopedSystemCalls puts them back.
SystemCalls& systemCalls();

/// The real entry points.
SystemCalls realSystemCalls();

/// Puts the table as it was back when it goes out of scope.
class ScopedSystemCalls : public ScopedRestore<SystemCalls> {
 public:
  ScopedSystemCalls() : ScopedRestore(systemCalls()) {}
};

}  // namespace platform::win32
