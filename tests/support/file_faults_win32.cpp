// File faults on Windows, through the Win32 layer's system-call table: the staging files'
// streams, the replacement, and minizip's Win32 archive callbacks.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tests/support/file_faults.h"
#include "platform/win32/system_calls.h"

namespace testing_support {

namespace {

using platform::win32::systemCalls;

FileFaults* active = nullptr;

const platform::win32::SystemCalls& real() {
  static const platform::win32::SystemCalls calls = platform::win32::realSystemCalls();
  return calls;
}

bool failsToCreate(const char* path) {
  return active->failCreate && active->failCreate(faultPath(path));
}

/// Counts one write; true when it is the one to fail.
bool writeFails() {
  if (active->beforeWrite) active->beforeWrite();
  return ++active->writes == active->failWriteAt;
}

/// Forgets an open file; true when it was being written and this close is the one to fail.
bool closeFails(const void* file) {
  const auto found = active->openFiles.find(file);
  const bool writer = found != active->openFiles.end() && found->second;
  if (found != active->openFiles.end()) active->openFiles.erase(found);
  return writer && ++active->closes == active->failCloseAt;
}

std::FILE* openStream(const char* path, const char* mode) {
  const bool writing = std::strpbrk(mode, "wa+") != nullptr;
  if (writing && failsToCreate(path)) {
    errno = EACCES;
    return nullptr;
  }
  std::FILE* file = real().fopen(path, mode);
  if (file) active->openFiles[file] = writing;
  return file;
}

std::size_t writeStream(const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
  if (writeFails()) return 0;
  return real().fwrite(bytes, size, count, stream);
}

int closeStream(std::FILE* stream) {
  const bool fail = closeFails(stream);
  const int result = real().fclose(stream);
  return fail ? EOF : result;
}

// Handles opened to be flushed, by the path they were opened with.
std::map<HANDLE, std::string> openedForFlush;

HANDLE WINAPI createFile(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD attributes, HANDLE model) {
  HANDLE file =
      real().createFile(path, access, sharing, security, disposition, attributes, model);
  if (file != INVALID_HANDLE_VALUE) openedForFlush[file] = faultPath(path);
  return file;
}

BOOL WINAPI flushFile(HANDLE file) {
  const std::string what = openedForFlush[file];
  active->log.push_back("flush " + what);
  if (active->duringFlush) active->duringFlush(what);
  if (active->failFlush && active->failFlush(what)) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return real().flushFileBuffers(file);
}

BOOL WINAPI moveFile(LPCSTR from, LPCSTR to, DWORD flags) {
  if (active->beforeReplace) active->beforeReplace();
  active->replaced.push_back(faultPath(to));
  active->log.push_back("replace " + faultPath(to));
  if (active->failReplace && active->failReplace(faultPath(to))) {
    // A fault that does not pass by itself: access denied or a sharing violation would be a
    // file held for a moment, which the commit tries again.
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return real().moveFileEx(from, to, flags);
}

voidpf openArchive(voidpf opaque, const char* filename, int mode) {
  const bool writing = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
  if (writing && failsToCreate(filename)) return nullptr;
  voidpf file = real().archiveFiles.zopen_file(opaque, filename, mode);
  if (file) active->openFiles[file] = writing;
  return file;
}

uLong writeArchive(voidpf opaque, voidpf stream, const void* buffer, uLong size) {
  if (writeFails()) return 0;
  return real().archiveFiles.zwrite_file(opaque, stream, buffer, size);
}

int closeArchive(voidpf opaque, voidpf stream) {
  const bool fail = closeFails(stream);
  const int result = real().archiveFiles.zclose_file(opaque, stream);
  return fail ? -1 : result;
}

}  // namespace

struct FileFaults::SavedCalls {
  platform::win32::SystemCalls calls;
};

FileFaults::FileFaults() : saved_(new SavedCalls{systemCalls()}) {
  active = this;
  auto& calls = systemCalls();
  calls.fopen = openStream;
  calls.fwrite = writeStream;
  calls.fclose = closeStream;
  calls.moveFileEx = moveFile;
  calls.createFile = createFile;
  calls.flushFileBuffers = flushFile;
  calls.archiveFiles.zopen_file = openArchive;
  calls.archiveFiles.zwrite_file = writeArchive;
  calls.archiveFiles.zclose_file = closeArchive;
}

FileFaults::~FileFaults() {
  systemCalls() = saved_->calls;
  active = nullptr;
}

}  // namespace testing_support
