// The two flags that the dialog and the update worker share, without a lock, and what the
// worker reports beside them for a front end: its progress and how the installation ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace install {

struct InstallFlags {
  /// Set by the dialog's Cancel while the work runs; polled by the worker at its check points.
  std::atomic<bool> cancelRequested{false};
  /// Set by the worker after a successful installation; read by the dialog's Cancel.
  std::atomic<bool> installFinished{false};
};

/// The process-wide flags.
extern InstallFlags installFlags;

/// How far the worker has come, for a front end that draws progress. Written by the worker
/// only: `total` once the package's header is read, `decoded` as the decoding thread goes on,
/// `consumed` as the payload is walked.
struct InstallProgress {
  std::atomic<std::uint32_t> consumed{0};  ///< payload bytes read by the worker
  std::atomic<std::uint32_t> decoded{0};   ///< payload bytes decoded, ahead of those read
  std::atomic<std::uint32_t> total{0};     ///< the payload's declared size
};

extern InstallProgress installProgress;

/// How the worker's last installation ended, for a front end that reports it once the worker
/// has returned (the Linux edition's exit code and last line). Written by the worker only.
struct InstallOutcome {
  enum class End {
    unfinished,  ///< the worker has not ended (or never started)
    succeeded,   ///< the success texts are shown
    failed,      ///< a failure, shown in its box ("Unknown error" when it has no text)
    declined,    ///< a question answered No, or a cancel: nothing was shown
  };
  End end = End::unfinished;
  /// True once the commit has begun: from then on a failure may leave the game changed.
  bool commitBegun = false;
  /// The target whose replacement failed during the commit; empty otherwise.
  std::string failedTarget;
};

extern InstallOutcome installOutcome;

}  // namespace install
