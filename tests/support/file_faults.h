// Faults that the file system will not produce on demand (the Nth write, one replacement, a
// staging file that cannot be created), injected through this system's table of file calls
// for as long as a FileFaults object lives. The same tests run on Linux and under Wine.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class FileFaults {
 public:
  /// Routes the file calls through this object; one at a time. The real calls come back on
  /// destruction.
  FileFaults();
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // What fails. Paths and targets reach the predicates relative to the current folder, with
  // '/' between folders.
  int failWriteAt = 0;  ///< the Nth write (1-based) to any file writes nothing; 0: none
  int failCloseAt = 0;  ///< the Nth close of a file opened to write reports a failed flush
  std::function<bool(const std::string& path)> failCreate;     ///< opening it to write fails
  std::function<bool(const std::string& target)> failReplace;  ///< replacing it fails
  std::function<bool(const std::string& path)> failFlush;  ///< writing it through to disk fails
  std::function<void()> beforeWrite;    ///< runs before every write
  std::function<void()> beforeReplace;  ///< runs before every replacement
  /// Runs inside every flush to the disk, before it returns (a slow disk waits here).
  std::function<void(const std::string& path)> duringFlush;

  // What happened.
  int writes = 0;
  int closes = 0;                     ///< of files opened to write
  std::vector<std::string> replaced;  ///< every target whose replacement was tried, in order
  /// Every replacement and every flush to the disk, in order: "replace T", "flush F" (a folder
  /// is flushed as "flush folder F", "." for the current one).
  std::vector<std::string> log;
  /// Every file opened through the table (to read or to write) and not closed yet, and
  /// whether it was opened to write.
  std::map<const void*, bool> openFiles;

 private:
  struct SavedCalls;
  std::unique_ptr<SavedCalls> saved_;
};

/// `path` relative and with '/' between folders, as the predicates receive it.
std::string faultPath(const char* path);

}  // namespace testing_support
