// make_patch's scratch space: one folder of a name no one else uses, beside the output folder,
// removed on every way out (success, failure, SIGINT, SIGTERM; on Windows Ctrl-C, Ctrl-Break
// and the console's closing), and nothing else ever removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace tools {

class ScratchFolder {
 public:
  /// Creates ".NAME.make_patch-XXXXXX" (six random letters and digits) in the parent of
  /// `output`.
  /// Raises PatchInputError naming that folder and the system's reason when it cannot.
  explicit ScratchFolder(const std::filesystem::path& output);
  /// Removes the folder with everything in it.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts later,
/// and starts a thread that waits for them: on either it removes every scratch folder alive,
/// says so on standard error and ends the process with that signal. Call it before any other
/// thread starts. Returns false when the thread cannot start (the signals then act as before).
/// On Windows the same for a console's Ctrl-C, Ctrl-Break and closing, by a control handler,
/// the process ending with STATUS_CONTROL_C_EXIT.
bool removeScratchOnSignals();

/// While alive, a stop (a signal, Ctrl-C) first sets `cancel`, the installer's own cancel flag,
/// and waits up to ten seconds for `finished`, so that the installer's worker lets go of its
/// files in the scratch folder before the folder is removed (Windows removes no open file).
/// Once a stop has begun, the guard's end waits for the stop to end the process, so that the
/// cancelled work reports nothing. One at a time.
class CancelOnStop {
 public:
  CancelOnStop(std::atomic<bool>& cancel, const std::atomic<bool>& finished);
  ~CancelOnStop();
  CancelOnStop(const CancelOnStop&) = delete;
  CancelOnStop& operator=(const CancelOnStop&) = delete;
};

/// For the stop, before it removes the scratch folders: sets the flag of the CancelOnStop alive,
/// if any, and waits as that class says.
void cancelWorkForStop();

/// While the returned lock is held, a signal waits: for steps that must not be cut in two,
/// such as swapping the output folder in.
std::unique_lock<std::mutex> holdSignals();

/// Raises PatchInputError naming `folder` when its file system has fewer than `needed` bytes
/// free for make_patch; `purpose` says what they are for. A folder whose free space cannot be
/// read passes (the writes themselves then report).
void checkFreeSpace(const std::filesystem::path& folder, std::uint64_t needed, const std::string& purpose);

/// The disk space that the files under `folder` take (allocated blocks); with `ownOnly`, only
/// of files with no other link, which is what a folder of links adds. 0 for what cannot be read.
std::uint64_t diskBytes(const std::filesystem::path& folder, bool ownOnly);

/// The process's peak resident memory so far, in bytes.
std::uint64_t peakMemoryBytes();

/// The message for a failed write of `file`, from `error` (an errno value, or on Windows also a
/// Windows error): a full disk is named as such with the folder, anything else with the
/// system's reason.
std::string writeFailure(const std::filesystem::path& file, const std::error_code& error);

/// The path of the running executable. Raises std::filesystem::filesystem_error when the
/// system does not tell.
std::filesystem::path runningExecutable();

}  // namespace tools
