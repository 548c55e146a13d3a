// File services on Linux, through the system-call table and the path mapping.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_streams.h"
#include "platform/posix/native_path.h"
#include "platform/posix/system_calls.h"

namespace platform {

using posix::nativePath;
using posix::systemCalls;

ResourceView findResource(const char* type, unsigned id) {
  return systemCalls().findResource(type, id);
}

bool createFolder(const std::string& path) {
  return systemCalls().mkdir(nativePath(path).c_str(), 0777) == 0;
}

bool removeEmptyFolder(const std::string& path) { return ::rmdir(nativePath(path).c_str()) == 0; }

namespace {

// A file without any write permission stands for Windows' read-only attribute, which keeps a
// file from being replaced or deleted there: rename(2) and unlink(2) would go ahead (and root
// ignores permissions).
bool isReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

/// The reason in errno, as the call that just failed left it.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

/// Why a file of this status cannot take the place of another, or be replaced: a folder, or
/// another entry that is no file (as the streams refuse one), or a read-only file. Empty for a
/// writable file.
std::error_code whyNotAFileToChange(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (isReadOnly(status)) return std::make_error_code(std::errc::permission_denied);
  return {};
}

/// Copies the file `from` to a new file `to` and writes it through to the disk; on failure
/// removes what was made of `to`.
std::error_code copyToDisk(const std::string& from, const std::string& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return lastError();
  const int copy = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (copy < 0) {
    const std::error_code failed = lastError();
    ::close(source);
    return failed;
  }
  std::error_code failed;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = lastError();
      break;
    }
    for (ssize_t written = 0; written < got && !failed;) {
      const ssize_t put = ::write(copy, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno != EINTR) failed = lastError();
      if (put > 0) written += put;
    }
    if (failed) break;
  }
  if (!failed && systemCalls().fsync(copy) != 0) failed = lastError();
  if (::close(copy) != 0 && !failed) failed = lastError();
  ::close(source);
  if (failed) ::unlink(to.c_str());
  return failed;
}

}  // namespace

std::error_code removeFile(const std::string& path) {
  const std::string native = nativePath(path);
  struct stat status;
  if (::lstat(native.c_str(), &status) != 0) return lastError();
  // Only files: a folder of that name is not removed, as on Windows.
  if (S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (isReadOnly(status)) return std::make_error_code(std::errc::permission_denied);
  return systemCalls().unlink(native.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code replaceFile(const std::string& staging, const std::string& target) {
  const std::string nativeTarget = nativePath(target);
  const std::string nativeStaging = nativePath(staging);
  struct stat status;
  if (::stat(nativeTarget.c_str(), &status) == 0) {
    // Only a file replaces a file: a pipe or a device of that name is left alone.
    if (const std::error_code refused = whyNotAFileToChange(status)) return refused;
    // The new content keeps the target's permissions (an executable stays executable), as a
    // file replaced on Windows keeps what the folder gives it.
    ::chmod(nativeStaging.c_str(), status.st_mode & 0777);
  }
  return systemCalls().rename(nativeStaging.c_str(), nativeTarget.c_str()) == 0 ? std::error_code()
                                                                                  : lastError();
}

std::error_code keepOldContent(const std::string& target, const std::string& backup) {
  const std::string nativeBackup = nativePath(backup);
  // A backup left by an earlier run names old content of no use now.
  ::unlink(nativeBackup.c_str());
  // A second name for the same content costs nothing and is made in one step.
  const std::string nativeTarget = nativePath(target);
  if (systemCalls().link(nativeTarget.c_str(), nativeBackup.c_str()) == 0) return {};
  // FAT and exFAT (a game on a memory stick), some network file systems, and a file of
  // another user where links to it are protected, have none: the content is copied instead.
  return copyToDisk(nativeTarget, nativeBackup);
}

bool isHeldForAMoment(const std::error_code& reason) {
  // Linux lets a held file be renamed over and removed; only a busy mount point or a running
  // program's text on some file systems refuses, and those may pass.
  return reason == std::errc::device_or_resource_busy || reason == std::errc::text_file_busy;
}

std::error_code flushFileToDisk(const std::string& path) {
  // fsync through any descriptor writes out every change to the file. Without O_NONBLOCK a
  // pipe standing where the file should be would hold the open until a writer came.
  const int file =
      systemCalls().open(nativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return lastError();
  const std::error_code failed = systemCalls().fsync(file) == 0 ? std::error_code() : lastError();
  ::close(file);
  return failed;
}

void flushFolderToDisk(const std::string& folder) {
  const std::string native = folder.empty() ? "." : nativePath(folder);
  const int file =
      systemCalls().open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return;
  systemCalls().fsync(file);
  ::close(file);
}

std::error_code whyNotReplaceable(const std::string& target) {
  const std::string native = nativePath(target);
  struct stat status;
  if (::stat(native.c_str(), &status) != 0) return errno == ENOENT ? std::error_code() : lastError();
  // A folder, a pipe or a device is no file to replace; asked before any open, which would
  // wait on a pipe for a reader.
  if (const std::error_code refused = whyNotAFileToChange(status)) return refused;
  const int file = systemCalls().open(native.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return lastError();
  ::close(file);
  return {};
}

bool entryExists(const std::string& path) {
  struct stat status;
  return ::lstat(nativePath(path).c_str(), &status) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat status;
  return ::stat(nativePath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

EntryKind entryKind(const std::string& path) {
  struct stat status;
  if (::stat(nativePath(path).c_str(), &status) != 0) return EntryKind::missing;
  return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::file;
}

namespace streams {

std::FILE* openForReading(const std::string& path, bool binary) {
  return systemCalls().fopen(nativePath(path).c_str(), binary ? "rb" : "r");
}

std::FILE* openForWriting(const std::string& path, bool binary) {
  return systemCalls().fopen(nativePath(path).c_str(), binary ? "wb" : "w");
}

std::size_t write(std::FILE* stream, const void* bytes, std::size_t size) {
  return systemCalls().fwrite(bytes, size, 1, stream);
}

int close(std::FILE* stream) { return systemCalls().fclose(stream); }

// Linux streams write a line end as it is; OutputFile adds the CR that Windows would.
bool textModeWritesCrLf() { return false; }

}  // namespace streams

bool setCurrentFolder(const std::string& path) { return ::chdir(nativePath(path).c_str()) == 0; }

std::string currentFolder() {
  char buffer[400];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace platform
