// The two flags that the dialog and the update worker share, without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace install {

struct InstallFlags {
  /// Set by the dialog's Cancel while the work runs; polled by the worker at its check points.
  std::atomic<bool> cancelRequested{false};
  /// Set by the worker after a successful installation; read by the dialog's Cancel.
  std::atomic<bool> installFinished{false};
};

/// The process-wide flags.
extern InstallFlags installFlags;

/// How much of the payload the worker has consumed, for a front end that draws progress.
/// Written by the worker only.
struct InstallProgress {
  std::atomic<std::uint32_t> consumed{0};  ///< payload bytes read by the worker
  std::atomic<std::uint32_t> decoded{0};   ///< payload bytes decoded, ahead of those read
  std::atomic<std::uint32_t> total{0};     ///< the payload's declared size
};

extern InstallProgress installProgress;

}  // namespace install
