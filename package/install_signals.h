// The two failure signals of an installation. They are thrown from any depth of the phases and
// caught by the update worker's one handler, which shows a box (or none) and cleans up.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "package/messages.h"

namespace install {

/// The file operations of an installation whose failure the system can give a reason for.
/// checkSource is no system failure: the player's copy is neither what a difference applies to
/// nor its result (modified, or of another version).
enum class FileOperation { none, create, write, flushToDisk, replace, openArchive, read, checkSource };

/// The file operation a failure came from, kept with the signal for a front end that tells
/// the player what became of the game; the message boxes never show it.
struct FileFailure {
  FileOperation operation = FileOperation::none;  ///< none: the failure came from elsewhere
  std::string file;        ///< as the payload names it, or its staging name
  std::error_code reason;  ///< the system's; empty when it gave none
};

/// A failure with a text of its own: a message-table entry or a fixed text. The text outlives
/// the worker; the signal does not own it.
struct InstallError {
  const char16_t* text;
  FileFailure failure = {};

  /// A staging file or archive that cannot be created, written, closed or flushed to the disk.
  static InstallError writeError(const MessageTable& messages, FileFailure failure = {}) {
    return {messages.text(MSG_WRITE_ERROR), std::move(failure)};
  }
};

/// A failure without a text of its own. reportUnknown: show "Unknown error"; false means the
/// user declined a question or cancelled, and nothing is shown.
struct InstallAbort {
  bool reportUnknown;
  FileFailure failure = {};

  /// A failure that shows "Unknown error".
  static InstallAbort unknownError(FileFailure failure = {}) {
    return {true, std::move(failure)};
  }
  /// A question answered No, or a cancel: nothing is shown.
  static InstallAbort cancelled() { return {false}; }
  /// The player's copy of `file` is not the one a difference updates; the worker shows its own
  /// text for it, naming the file and the versions.
  static InstallAbort notTheSource(std::string file) {
    return {true, {FileOperation::checkSource, std::move(file), {}}};
  }
};

}  // namespace install
