// The two flags that the dialog and the update worker share, without a lock.
#pragma once

#include <atomic>

namespace install {

struct InstallFlags {
  /// Set by the dialog's Cancel while the work runs; polled by the worker at its check points.
  std::atomic<bool> cancelRequested{false};
  /// Set by the worker after a successful installation; read by the dialog's Cancel.
  std::atomic<bool> installFinished{false};
};

/// The process-wide flags.
extern InstallFlags installFlags;

}  // namespace install
