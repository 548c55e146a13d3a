// The two failure signals of an installation. They are thrown from any depth of the phases and
// caught by the update worker's one handler, which shows a box (or none) and cleans up.
#pragma once

#include "package/messages.h"

namespace install {

/// A failure with a text of its own: a message-table entry or a fixed text. The text outlives
/// the worker; the signal does not own it.
struct InstallError {
  const char16_t* text;

  /// A staging file or archive that cannot be created, written, closed or flushed to the disk.
  static InstallError writeError(const MessageTable& messages) {
    return {messages.text(MSG_WRITE_ERROR)};
  }
};

/// A failure without a text of its own. reportUnknown: show "Unknown error"; false means the
/// user declined a question or cancelled, and nothing is shown.
struct InstallAbort {
  bool reportUnknown;

  /// A failure that shows "Unknown error".
  static InstallAbort unknownError() { return {true}; }
  /// A question answered No, or a cancel: nothing is shown.
  static InstallAbort cancelled() { return {false}; }
};

}  // namespace install
