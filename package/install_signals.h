// The two failure signals of an installation. They are thrown from any depth of the phases and
// caught by the update worker's one handler, which shows a box (or none) and cleans up.
#pragma once

namespace install {

/// A failure with a text of its own: a message-table entry or a fixed text. The text outlives
/// the worker; the signal does not own it.
struct InstallError {
  const char16_t* text;
};

/// A failure without a text of its own. reportUnknown: show "Unknown error"; false means the
/// user declined a question or cancelled, and nothing is shown.
struct InstallAbort {
  bool reportUnknown;
};

}  // namespace install
