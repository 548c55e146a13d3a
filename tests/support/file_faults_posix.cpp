// File faults on Linux, through the POSIX layer's system-call table.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tests/support/file_faults.h"
#include "platform/posix/system_calls.h"

namespace testing_support {

namespace {

using platform::posix::systemCalls;

// The replacement calls are plain functions with no object argument, so they reach the live
// FileFaults through this pointer, which they use without a null check.
FileFaults* active = nullptr;

std::FILE* openFile(const char* path, const char* mode) {
  // Mode "rb" counts as reading, while "r+b" counts as writing because of its plus sign.
  const bool writing = std::strpbrk(mode, "wa+") != nullptr;
  if (writing && active->failCreate && active->failCreate(faultPath(path))) {
    errno = EACCES;
    return nullptr;
  }
  std::FILE* file = platform::posix::openRegularFile(path, mode);
  if (file) active->openFiles[file] = writing;
  return file;
}

std::size_t writeFile(const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
  if (active->beforeWrite) active->beforeWrite();
  // The count goes up before the comparison, so 2 lets the first write through and fails the
  // second, and 0 matches none.
  if (++active->writes == active->failWriteAt) {
    errno = ENOSPC;
    return 0;
  }
  return std::fwrite(bytes, size, count, stream);
}

int closeFile(std::FILE* stream) {
  const auto file = active->openFiles.find(stream);
  const bool writer = file != active->openFiles.end() && file->second;
  if (file != active->openFiles.end()) active->openFiles.erase(file);
  // The stream is really closed even when a failure is then reported, so an injected fault leaks
  // no file.
  const int result = std::fclose(stream);
  if (writer && ++active->closes == active->failCloseAt) {
    errno = ENOSPC;
    return EOF;
  }
  return result;
}

// Descriptors opened to be flushed, by the path they were opened with.
std::map<int, std::string> openedForFlush;

int openDescriptor(const char* path, int flags) {
  const int file = ::open(path, flags);
  if (file >= 0) {
    // Flushing sees only a descriptor, so its name is kept here; a reused number overwrites the
    // older entry. Opening "." as a folder gives "folder .", which failFlush and duringFlush
    // receive too.
    openedForFlush[file] = (flags & O_DIRECTORY ? "folder " : "") + faultPath(path);
  }
  return file;
}

int flushDescriptor(int file) {
  const std::string what = openedForFlush[file];
  active->log.push_back("flush " + what);
  if (active->duringFlush) active->duringFlush(what);
  if (active->failFlush && active->failFlush(what)) {
    errno = ENOSPC;
    return -1;
  }
  return ::fsync(file);
}

int renameFile(const char* from, const char* to) {
  if (active->beforeReplace) active->beforeReplace();
  // Recorded before the fault is decided, so a refused replacement is listed as well.
  active->replaced.push_back(faultPath(to));
  active->log.push_back("replace " + faultPath(to));
  if (active->failReplace && active->failReplace(faultPath(to))) {
    errno = EIO;
    return -1;
  }
  return std::rename(from, to);
}

}  // namespace

struct FileFaults::SavedCalls {
  platform::posix::SystemCalls calls;
};

// The table is copied before the body changes it, which lets the destructor put back exactly what
// was there.
FileFaults::FileFaults() : saved_(new SavedCalls{systemCalls()}) {
  active = this;
  auto& calls = systemCalls();
  calls.fopen = openFile;
  calls.fwrite = writeFile;
  calls.fclose = closeFile;
  calls.rename = renameFile;
  calls.open = openDescriptor;
  calls.fsync = flushDescriptor;
}

FileFaults::~FileFaults() {
  systemCalls() = saved_->calls;
  active = nullptr;
}

}  // namespace testing_support
