// What the installer needs from the operating system, declared once. platform/win32/ implements
// it with the Windows calls; platform/posix/ stands in for them on Linux.
// Paths are narrow byte strings as the payload spells them: relative to the current folder,
// folders separated by backslashes. Texts shown to the user are NUL-terminated UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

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

/// Creates one folder. False when it exists already or cannot be created.
bool createFolder(const std::string& path);

/// Removes one file. False when it is missing or cannot be removed.
bool removeFile(const std::string& path);

/// Replaces target by staging in one step. On failure the target keeps its old content and
/// the staging file stays where it is. A read-only target is never replaced.
bool replaceFile(const std::string& staging, const std::string& target);

/// Writes the file's content through to the disk, so that a power cut after it has replaced
/// its target cannot leave the target empty. False when that fails (the disk may be full).
bool flushFileToDisk(const std::string& path);

/// Writes the folder's entries through to the disk, so that the replacements in it outlive a
/// power cut. An empty path is the current folder. Failures are ignored; on Windows the file
/// system keeps its entries safe by itself.
void flushFolderToDisk(const std::string& folder);

/// True when target is missing, or is a file that replaceFile could replace now: not
/// read-only, not held open by anyone who forbids it, not a folder. The file is not changed.
bool canReplace(const std::string& target);

/// True when a file or a folder of that name exists.
bool entryExists(const std::string& path);

enum class EntryKind { missing, file, folder };

/// What the path names, by a status query.
EntryKind entryKind(const std::string& path);

/// The whole content of a file read as text, or nothing when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);

/// A file being written, created or truncated by open(). Closes itself on destruction
/// (ignoring the result), so no stream outlives a failure.
class OutputFile {
 public:
  enum class Mode { binary, text };  ///< text: line ends as the system writes them

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// False when the file cannot be created or truncated.
  bool open(const std::string& path, Mode mode = Mode::binary);
  /// Writes all `size` bytes as one element. False when less was written.
  bool write(const void* bytes, std::size_t size);
  /// Flushes and closes. False when either fails.
  bool close();

 private:
  std::FILE* stream_ = nullptr;
};

// ---- Current folder ------------------------------------------------------------------------

/// Makes path the process's current folder. False on failure.
bool setCurrentFolder(const std::string& path);

/// The current folder, or an empty string when it cannot be had in 400 characters.
std::string currentFolder();

// ---- The window the update worker reports to ----------------------------------------------

/// What the update worker may do with the dialog it runs behind. On Windows these are calls on
/// the progress dialog's window, made from the worker's thread; on Linux the terminal front
/// end, and in tests a scripted user.
class Dialog {
 public:
  virtual ~Dialog() = default;
  /// Replaces the status line; returns once the text is shown.
  virtual void setStatusText(const char16_t* text) = 0;
  /// Replaces the caption of the dialog's one button.
  virtual void setButtonText(const char16_t* text) = 0;
  /// A box titled "Error" with an OK button, owned by the dialog; returns when dismissed.
  virtual void showError(const char16_t* text) = 0;
  /// A box titled "Error" with Yes and No buttons; false only when the answer is No.
  virtual bool askYesNo(const char16_t* text) = 0;
  /// Ends the dialog with IDCANCEL: the installation failed or was cancelled.
  virtual void endDialog() = 0;
};

}  // namespace platform
