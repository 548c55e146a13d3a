// One installation's state, made once at start-up and handed down to the worker and the
// dialog: the texts, the two flags that the dialog and the worker share without a lock, what
// the worker reports for a front end (its progress, how it ended), and the archive file
// functions. Nothing of it lives anywhere else.
#pragma once

#include <ioapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/install_signals.h"
#include "package/messages.h"

namespace install {

struct InstallFlags {
  /// Set by the dialog's Cancel while the work runs; polled by the worker at its check points.
  std::atomic<bool> cancelRequested{false};
  /// Set by the worker after a successful installation; read by the dialog's Cancel.
  std::atomic<bool> installFinished{false};
};

/// How far the worker has come, for a front end that draws progress. Written by the worker
/// only: `total` once the package's header is read, `decoded` as the decoding thread goes on,
/// `consumed` as the payload is walked.
struct InstallProgress {
  std::atomic<std::uint32_t> consumed{0};  ///< payload bytes read by the worker
  std::atomic<std::uint32_t> decoded{0};   ///< payload bytes decoded, ahead of those read
  std::atomic<std::uint32_t> total{0};     ///< the payload's declared size
};

/// The share of the work done, in thousandths, for a bar that only ever rises: the decoding
/// and the walk of the payload count half each (the decoder runs ahead of the walk), so the bar
/// moves while the package decodes and is full once the last byte has been consumed. 0 while
/// the payload's size is unknown.
std::uint32_t progressPermille(const InstallProgress& progress);

/// What the installation changes in the game folder, by name in the payload's order, noted as
/// each record is staged: what was changed once the installation has succeeded.
struct InstallChanges {
  std::vector<std::string> replaced;  ///< files that existed, given their new content
  std::vector<std::string> added;     ///< files that did not exist
  std::vector<std::string> rebuilt;   ///< archives rebuilt with members replaced, added, removed
  std::vector<std::string> deleted;   ///< files of the deletion list that existed
};

/// How the worker's installation ended, for a front end that reports it once the worker has
/// returned (the Linux edition's exit code and last line). Written by the worker only.
struct InstallOutcome {
  enum class End {
    unfinished,  ///< the worker has not ended (or never started)
    succeeded,   ///< the success texts are shown
    failed,      ///< a failure, shown in its box ("Unknown error" when it has no text)
    declined,    ///< a question answered No, or a cancel: nothing was shown
  };
  End end = End::unfinished;
  /// True once a target has been replaced: from then on a failure may leave the game changed.
  bool commitBegun = false;
  /// A file that a commit which could not finish failed to give its old content back; empty
  /// when every one was (the game is then as it was).
  std::string unrestoredTarget;
  /// What the run said of an earlier installation's commit that it found cut short and
  /// finished or undid; empty when there was none.
  std::u16string recoveryText;
  /// The file operation that a failure came from, with the system's reason; none when the
  /// installation did not fail, or failed elsewhere.
  FileFailure failure;
  /// Set when the installation succeeded but "curver.txt" kept its old content: the step of
  /// its rewrite that failed.
  std::optional<FileFailure> stampFailure;
  /// The package's version, and the version it updates when it carries differences, as read
  /// from the payload: for the texts on a player's copy that is not the one it updates.
  std::int32_t packageVersion = 0;
  std::optional<std::int32_t> sourceVersion;
  /// The text shown for a failure that has one of its own beyond the message table's (a copy
  /// that is not the one a difference updates); it lives as long as the installation.
  std::u16string failureText;
  /// What the installation changes; see InstallChanges.
  InstallChanges changes;
};

/// What the ending says of a player's copy that a difference does not update (the outcome's
/// failure is a checkSource one): "data\x.dll is not the copy of version 14 that this patch
/// updates to version 15" (without the source version when the package has none).
std::string notTheSourceClause(const InstallOutcome& outcome);

/// The box's text for it, naming the file and the versions.
std::u16string notTheSourceText(const InstallOutcome& outcome);

/// How a failure ends an installation: the outcome's end, failed or declined, the text shown
/// for it (null: nothing is shown) and the file operation it came from.
struct FailureEnding {
  InstallOutcome::End end;
  const char16_t* text;
  FileFailure failure;
};

/// The ending of the failure being handled: InstallError fails with its own text; InstallAbort
/// fails with MSG_UNKNOWN_ERROR or, when not reported, is declined with no text; any
/// std::exception (memory exhausted, a length error) fails with MSG_UNKNOWN_ERROR. Either
/// signal's file failure is kept. Call it inside a catch block only; anything else is raised
/// again.
FailureEnding endingOfCurrentFailure(const MessageTable& messages);

/// How long the commit tries again a rename or removal that another program refuses for a
/// moment (a virus scanner, an indexer or a backup tool holding the file): pauses that double
/// from the first to the longest, until the bound has passed.
struct HeldFileRetry {
  std::chrono::milliseconds firstPause{100};
  std::chrono::milliseconds longestPause{2000};
  std::chrono::milliseconds bound{60000};
};

struct Installation {
  /// Fills the archive file functions with this system's, before anything else; the message
  /// table stays empty until the start-up (or a test) fills it.
  Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  MessageTable messages;
  InstallFlags flags;
  InstallProgress progress;
  InstallOutcome outcome;
  HeldFileRetry heldFileRetry;
  /// The file callbacks through which every archive is opened; only read after construction.
  zlib_filefunc_def zipFileFuncs;
};

}  // namespace install
