// What the fuzz harnesses share: how a broken property becomes a finding, the installation's
// two signals as a plain outcome, and a private folder in RAM for the targets that must go
// through files.
#pragma once

#include <cstddef>
#include <string>

#include "package/install_signals.h"

namespace fuzz {

/// Reports `what` on stderr and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what);

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

/// How a step of the installation ended: normally or with one of its two signals.
struct Outcome {
  enum Kind { completed, abortReported, abortSilent, error } kind = completed;
  const char16_t* text = nullptr;  ///< the text an InstallError carried

  bool operator==(const Outcome& other) const {
    return kind == other.kind && text == other.text;
  }
};

/// Runs `step` and tells how it ended. Anything but the two signals passes through, and
/// becomes a finding of its own (libFuzzer reports an uncaught exception as a crash).
template <typename Step>
Outcome outcomeOf(Step&& step) {
  try {
    step();
    return {};
  } catch (const install::InstallAbort& abort) {
    return {abort.reportUnknown ? Outcome::abortReported : Outcome::abortSilent};
  } catch (const install::InstallError& error) {
    return {Outcome::error, error.text};
  }
}

/// A folder of this process under /dev/shm, made on the first call and removed at exit.
/// Aborts when it cannot be made.
const std::string& ramFolder();

/// Writes `size` bytes as the whole file `path`; aborts when it cannot.
void writeWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace fuzz
