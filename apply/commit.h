// The commit that never stops halfway: every old file the commit changes keeps its content
// under a backup name until the commit ends, a journal on the disk names them, a rename that
// another program refuses for a moment is tried again, and a commit that cannot finish puts
// every target back. A run that finds the journal of a commit cut short (the process killed,
// the power lost) puts the folder in one whole state before anything else.
#pragma once

#include <functional>
#include <string>

#include "apply/commit_journal.h"
#include "apply/installation.h"
#include "apply/staging.h"
#include "apply/staging_flusher.h"

namespace install {

/// Told the name of a file the commit waits for, and "" once the wait is over.
using HeldFileNotice = std::function<void(const std::string& name)>;

class Commit {
 public:
  /// Plans the commit of `staging`'s targets and `deletions`, and of the version stamp's
  /// rewrite when `coversStamp`. Nothing is changed yet.
  Commit(const StagingList& staging, const DeletionList& deletions, bool coversStamp,
         const Installation& installation, HeldFileRetry retry = {},
         HeldFileNotice notice = {});

  /// Replaces every target by its staging file, in list order. Raises, with nothing of the
  /// game changed, what commitStaging raises before its first replacement, and
  /// InstallError(MSG_WRITE_ERROR) when the journal or an old file's backup cannot be made.
  /// When a replacement fails (after the retries a held file gets) or the commit is cancelled
  /// while it waits for one, every target already replaced gets its old content back and every
  /// new file is removed; then raises InstallAbort, reported and naming the replacement that
  /// failed, or not reported for a cancel. unrestored() names a file that could not be put
  /// back; the journal then stays, for the next run to finish the undo.
  void replaceTargets(StagingFlusher* flusher);

  /// Removes the listed files that exist, each kept under its backup name until the end.
  /// Failures are ignored, a held file once its retries are spent.
  void removeDeletedFiles();

  /// Every change is made (the version stamp's too): marks the journal done, then removes the
  /// backups and the journal. Failures are ignored: a run that finds the journal done
  /// removes what is left.
  void end();

  /// The first file a failed commit could not put back; empty when every one was.
  const std::string& unrestored() const { return unrestored_; }

 private:
  void planEntries();
  void keepOldContents();
  void rollBack();

  StagingList staging_;
  DeletionList deletions_;
  bool coversStamp_;
  CommitEntries entries_;
  const Installation& installation_;
  HeldFileRetry retry_;
  HeldFileNotice notice_;
  bool journalWritten_ = false;
  std::string unrestored_;
};

/// What a run found of an earlier commit cut short, and what it did.
struct CommitRecovery {
  enum class Kind {
    none,      ///< no journal: nothing to do
    finished,  ///< the commit had made every change: its leftovers were removed
    undone,    ///< the commit had not: every entry it touched has its old content again
    stuck,     ///< a file could not be put back (named in `file`); the journal stays
  };
  Kind kind = Kind::none;
  std::string file;
};

/// Puts the game folder (the current folder) in one whole state when it holds the journal of
/// a commit cut short: finishes that commit when it had made every change, else undoes it.
/// Every staging file the journal names is removed.
CommitRecovery recoverInterruptedCommit();

/// What the dialog and the ending say of a recovery other than none.
std::u16string recoveryText(const CommitRecovery& recovery);

/// What the dialog says while the commit waits for `name`.
std::u16string heldFileText(const std::string& name);

}  // namespace install
