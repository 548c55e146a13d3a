// What the installer needs from the operating system that no user sees, declared once:
// the executable's resources, files and folders, the current folder, the running processes,
// the registry. platform/win32/ implements it with the Windows calls, platform/posix/ with
// Linux's. Everything a user sees (boxes, the dialog, the folder browser, the terminal) is the
// shell's, declared in shell/front_end.h; what the update worker may do with its dialog is
// apply/dialog.h.
// Paths are narrow byte strings, passed to the system as they are: the payload's names
// (relative to the current folder, backslashes between folders); on Linux also slashes,
// drive letters of a Wine prefix and absolute paths, which the POSIX layer maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// ---- Resources of the running executable -------------------------------------------------

/// A resource's bytes in place: readable and unchanged for the life of the process.
struct ResourceView {
  bool found = false;                   ///< false: no such resource, or it could not be loaded
  const unsigned char* data = nullptr;  ///< null when found but its bytes are unavailable
  std::uint32_t size = 0;
};

/// Finds resource `id` of the named type ("PATCHDATA", "LOCAL") in the running executable.
ResourceView findResource(const char* type, unsigned id);

// ---- Files ---------------------------------------------------------------------------------
// The calls an installation's failures come from return the system's reason (errno, or
// GetLastError on Windows) as a std::error_code, empty on success, so that a front end can
// say why a file failed.

/// Creates one folder. False when it exists already or cannot be created.
bool createFolder(const std::string& path);

/// Removes one folder if it is empty. False when it is not empty, missing or cannot be removed.
bool removeEmptyFolder(const std::string& path);

/// Removes one file. The reason when it is missing or cannot be removed.
std::error_code removeFile(const std::string& path);

/// Replaces target by staging in one step; the new file keeps the target's permissions. On
/// failure, whose reason it returns, the target keeps its old content and the staging file
/// stays where it is. A read-only target, and one that is no file (a folder, a pipe, a
/// device), is never replaced.
std::error_code replaceFile(const std::string& staging, const std::string& target);

/// Gives target's content a second name, backup, that keeps it when target is replaced or
/// removed: a hard link, or where the file system has none, a copy written through to the
/// disk. A file already named backup is replaced. The reason when neither could be made;
/// target is never changed.
std::error_code keepOldContent(const std::string& target, const std::string& backup);

/// True when a replacement or a removal was refused for a reason that passes by itself: another
/// program (a virus scanner, an indexer, a backup tool) holds the file for a moment.
bool isHeldForAMoment(const std::error_code& reason);

/// Writes the file's content through to the disk, so that a power cut after it has replaced
/// its target cannot leave the target empty. The reason when that fails (the disk may be
/// full).
std::error_code flushFileToDisk(const std::string& path);

/// Writes the folder's entries through to the disk, so that the replacements in it outlive a
/// power cut. An empty path is the current folder. Failures are ignored; on Windows the file
/// system keeps its entries safe by itself.
void flushFolderToDisk(const std::string& folder);

/// Why replaceFile could not replace target now: it is read-only, held open by someone who
/// forbids it, a folder, a pipe or a device. Empty when target is missing or could be
/// replaced. The file is not changed, and nothing waits.
std::error_code whyNotReplaceable(const std::string& target);

/// Why the file cannot be opened for reading; empty when it can. Nothing waits.
std::error_code whyNotReadable(const std::string& path);

/// True when a file or a folder of that name exists.
bool entryExists(const std::string& path);

/// True when path names a regular file (a link is followed); false for a folder, a pipe, a
/// device or nothing.
bool isRegularFile(const std::string& path);

enum class EntryKind { missing, file, folder };

/// What the path names, by a status query.
EntryKind entryKind(const std::string& path);

/// The whole content of a file read as text, or nothing when it cannot be opened or is no
/// regular file (which is never waited for).
std::optional<std::string> readTextFile(const std::string& path);

/// A file being written, created or truncated by open(). Closes itself on destruction
/// (ignoring the result), so no stream outlives a failure.
class OutputFile {
 public:
  /// text: each line feed is written as CR LF, as Windows writes text, on every system.
  enum class Mode { binary, text };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// The reason when the file cannot be created or truncated, or is no regular file.
  std::error_code open(const std::string& path, Mode mode = Mode::binary);
  /// Writes all `size` bytes as one element. The reason when less was written.
  std::error_code write(const void* bytes, std::size_t size);
  /// Flushes and closes. The reason when either fails.
  std::error_code close();

 private:
  std::FILE* stream_ = nullptr;
  bool addCarriageReturns_ = false;  ///< text on a system whose streams do not
};

/// A file read in pieces at any position: the player's copy that a difference is applied to.
/// Closes itself on destruction.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// The reason when the file cannot be opened for reading or is no regular file (nothing
  /// waits for a pipe or a device).
  std::error_code open(const std::string& path);
  /// The file's size in bytes, or nothing when it cannot be had or is 2 GiB or more.
  std::optional<std::uint32_t> size();
  /// Reads exactly `size` bytes from `offset` (below 2 GiB) into `into`. The reason when
  /// fewer could be read.
  std::error_code read(std::uint32_t offset, void* into, std::size_t size);

 private:
  std::FILE* stream_ = nullptr;
};

// ---- Processes and the registry ------------------------------------------------------------

/// True when a running process's executable has the base name `executableName`, compared
/// without regard to the case of ASCII letters. A process list or a name that cannot be read
/// counts as nothing running.
bool isProcessRunning(const char* executableName);

/// The REG_SZ value `value` under the current user's key `key` (on Linux, of the Wine prefix
/// the game lives in), or "" on any failure: a missing key or value, another type, or data of
/// 1,023 bytes or more.
std::string readRegistryString(const char* key, const char* value);

// ---- Current folder ------------------------------------------------------------------------

/// Makes path the process's current folder. False on failure.
bool setCurrentFolder(const std::string& path);

/// The current folder, or an empty string when it cannot be had in 400 characters.
std::string currentFolder();

}  // namespace platform
