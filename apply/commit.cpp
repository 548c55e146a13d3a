// The commit: backups and journal first, then the replacements with their retries, the undo
// of a commit that cannot finish, and the recovery of one that was cut short.
//
// Order on the disk, each step written through before the next begins:
//   1. the staging files;  2. the journal (open);  3. a backup name for every old file the
//   commit changes;  4. the replacements, the deletions and the version stamp;  5. the
//   journal marked done;  6. the backups removed, then the journal.
// A power cut before 5 leaves an open journal whose backups are all on the disk: the next run
// puts each back. From 5 on, every change is on the disk: the next run removes what is left.
#include "apply/commit.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "apply/version_stamp.h"
#include "package/install_signals.h"
#include "package/target_names.h"
#include "platform/ascii_case.h"
#include "platform/platform.h"

namespace install {

namespace {

/// The folder part of a payload name: up to its last backslash, or "" for the current folder.
std::string folderOf(const std::string& name) {
  const std::size_t separator = name.find_last_of('\\');
  return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

/// Writes the folders of the entries through to the disk, of those that keep old content
/// only when `backupsOnly`.
void flushFoldersOf(const CommitEntries& entries, bool backupsOnly = false) {
  std::set<std::string> folders;
  for (const CommitEntry& entry : entries) {
    if (!backupsOnly || entry.keepsOldContent()) folders.insert(folderOf(entry.name));
  }
  for (const std::string& folder : folders) platform::flushFolderToDisk(folder);
}

bool keepsAnyOldContent(const CommitEntries& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const CommitEntry& entry) { return entry.keepsOldContent(); });
}

/// Turns a payload name (ASCII: make_patch refuses others) into the dialog's text.
std::u16string shown(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct Attempt {
  std::error_code reason;
  bool cancelled = false;
};

/// Runs `operation` until it succeeds, fails for a reason other than a hold that passes, or
/// the retry's bound has passed; with `cancel`, a cancel request ends the wait.
Attempt retryWhileHeld(const std::string& name, const std::function<std::error_code()>& operation,
                       const HeldFileRetry& retry, const HeldFileNotice& notice,
                       const std::atomic<bool>* cancel) {
  Attempt attempt{operation()};
  if (!attempt.reason || !platform::isHeldForAMoment(attempt.reason)) return attempt;
  if (notice) notice(name);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point giveUp = Clock::now() + retry.bound;
  std::chrono::milliseconds pause = retry.firstPause;
  while (Clock::now() < giveUp) {
    // The pause in short steps, so that a cancel is seen at once.
    const Clock::time_point resume = std::min(giveUp, Clock::now() + pause);
    while (Clock::now() < resume) {
      if (cancel && cancel->load()) {
        attempt.cancelled = true;
        if (notice) notice("");
        return attempt;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(
          resume - Clock::now(), std::chrono::milliseconds(20)));
    }
    attempt.reason = operation();
    if (!attempt.reason || !platform::isHeldForAMoment(attempt.reason)) break;
    pause = std::min(pause * 2, retry.longestPause);
  }
  if (notice) notice("");
  return attempt;
}

/// Gives every entry of `entries` its old content again, the last changed first: a kept
/// backup is renamed over its entry, a new file whose staging file is gone is removed. Then
/// removes the entries' staging files. Returns the first entry that could not be put back.
std::string undoEntries(const CommitEntries& entries, const HeldFileRetry& retry,
                        const HeldFileNotice& notice) {
  std::string unrestored;
  const auto failed = [&](const std::string& name) {
    if (unrestored.empty()) unrestored = name;
  };
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const std::string& name = entry->name;
    if (entry->keepsOldContent()) {
      const std::string backup = backupName(name);
      // No backup: the commit never got to change this entry (backups reach the disk first).
      if (!platform::entryExists(backup)) continue;
      // A replacement consumes its staging file, a deletion its name: an entry that still has
      // either was never changed, and only its backup goes.
      const bool changed = entry->kind == CommitEntry::Kind::deleted
                               ? !platform::entryExists(name)
                               : !platform::entryExists(stagingName(name));
      if (!changed) {
        platform::removeFile(backup);
        continue;
      }
      const Attempt restored = retryWhileHeld(
          name, [&] { return platform::replaceFile(backup, name); }, retry, notice, nullptr);
      if (restored.reason) {
        failed(name);
        continue;
      }
      // Renaming one name of a file over another name of the same file changes nothing on
      // Linux: the backup of an entry not yet replaced is then still there.
      if (platform::entryExists(backup)) platform::removeFile(backup);
    } else if (!platform::entryExists(stagingName(name)) && platform::entryExists(name)) {
      const Attempt removed = retryWhileHeld(
          name, [&] { return platform::removeFile(name); }, retry, notice, nullptr);
      if (removed.reason) failed(name);
    }
  }
  for (const CommitEntry& entry : entries) {
    if (platform::isRegularFile(stagingName(entry.name))) {
      platform::removeFile(stagingName(entry.name));
    }
  }
  flushFoldersOf(entries);
  return unrestored;
}

void removeBackups(const CommitEntries& entries) {
  DeletionList backups;
  for (const CommitEntry& entry : entries) {
    if (entry.keepsOldContent() && platform::entryExists(backupName(entry.name))) {
      backups.push_back(backupName(entry.name));
    }
  }
  deleteListedFiles(backups);
  // The removals reach the disk before the journal's does: else a power cut could keep the
  // backups and lose the journal that would have them removed.
  flushFoldersOf(entries, true);
}

/// ASCII letters in lower case: names that Windows takes for one file.
std::string nameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = platform::lowerAscii(c);
  return key;
}

}  // namespace

Commit::Commit(const StagingList& staging, const DeletionList& deletions, bool coversStamp,
               const Installation& installation, HeldFileRetry retry, HeldFileNotice notice)
    : staging_(staging),
      deletions_(deletions),
      coversStamp_(coversStamp),
      installation_(installation),
      retry_(retry),
      notice_(std::move(notice)) {}

void Commit::planEntries() {
  // The journal names each file once: a deletion of a target, or a stamp that is also a
  // target, is covered by the target's own entry.
  std::set<std::string> named;
  for (const std::string& target : staging_) {
    named.insert(nameKey(target));
    const bool exists = platform::entryExists(target);
    entries_.push_back({exists ? CommitEntry::Kind::replaced : CommitEntry::Kind::added, target});
  }
  // A file that cannot be changed now (read-only, or no file at all) is left out: its rewrite
  // or removal fails as it always did, and keeps nothing to undo.
  const auto changeable = [](const std::string& name) {
    return platform::isRegularFile(name) && !platform::whyNotReplaceable(name);
  };
  if (coversStamp_ && named.insert(nameKey(VERSION_STAMP_FILE)).second) {
    switch (platform::entryKind(VERSION_STAMP_FILE)) {
      case platform::EntryKind::file:
        if (changeable(VERSION_STAMP_FILE)) {
          entries_.push_back({CommitEntry::Kind::replaced, VERSION_STAMP_FILE});
        }
        break;
      case platform::EntryKind::missing:
        entries_.push_back({CommitEntry::Kind::added, VERSION_STAMP_FILE});
        break;
      case platform::EntryKind::folder:
        break;
    }
  }
  for (const std::string& name : deletions_) {
    if (changeable(name) && named.insert(nameKey(name)).second) {
      entries_.push_back({CommitEntry::Kind::deleted, name});
    }
  }
}

void Commit::keepOldContents() {
  for (const CommitEntry& entry : entries_) {
    if (!entry.keepsOldContent()) continue;
    const std::string backup = backupName(entry.name);
    const Attempt kept = retryWhileHeld(
        entry.name, [&] { return platform::keepOldContent(entry.name, backup); }, retry_,
        notice_, nullptr);
    if (kept.reason) {
      removeBackups(entries_);
      removeCommitJournal();
      journalWritten_ = false;
      throw InstallError::writeError(installation_.messages,
                                     {FileOperation::create, backup, kept.reason});
    }
  }
  // Every backup is on the disk before the first old file is given up.
  flushFoldersOf(entries_, true);
}

void Commit::replaceTargets(StagingFlusher* flusher) {
  const std::atomic<bool>& cancel = installation_.flags.cancelRequested;
  StagingFlusher commitsOwn;
  StagingFlusher& flushes = flusher ? *flusher : commitsOwn;
  // Flushes begun early end before the commit touches any file.
  flushes.waitForQueued(&cancel);
  // A target named twice (its two staging files were one), one that cannot be replaced, or a
  // staging entry that something else took the place of would stop the commit halfway: all
  // are found before anything is replaced.
  TargetNames targets;
  for (const std::string& target : staging_) {
    if (!targets.add(target)) throw InstallAbort::unknownError();
    if (const std::error_code reason = platform::whyNotReplaceable(target)) {
      throw InstallAbort::unknownError({FileOperation::replace, target, reason});
    }
    if (!platform::isRegularFile(stagingName(target))) throw InstallAbort::unknownError();
  }
  // Every staging file reaches the disk before its target is given up for it, so that a
  // power cut after the renames cannot leave a target empty. A disk that turns out full
  // only now (space reserved late) is a write error while nothing is replaced.
  std::vector<std::string> stagingFiles;
  for (const std::string& target : staging_) stagingFiles.push_back(stagingName(target));
  if (std::optional<FileFailure> unflushed = flushes.flushRemaining(stagingFiles, &cancel)) {
    throw InstallError::writeError(installation_.messages, std::move(*unflushed));
  }
  if (cancel.load()) throw InstallAbort::cancelled();
  planEntries();
  if (std::optional<FileFailure> unwritten = writeCommitJournal(entries_, false)) {
    throw InstallError::writeError(installation_.messages, std::move(*unwritten));
  }
  journalWritten_ = true;
  keepOldContents();
  // The last moment a cancel leaves the game as it was without an undo; from the first
  // replacement on, only a wait for a held file heeds it.
  if (cancel.load()) {
    removeBackups(entries_);
    removeCommitJournal();
    journalWritten_ = false;
    throw InstallAbort::cancelled();
  }

  for (const std::string& target : staging_) {
    const Attempt replaced = retryWhileHeld(
        target, [&] { return platform::replaceFile(stagingName(target), target); }, retry_,
        notice_, &cancel);
    if (replaced.cancelled) {
      rollBack();
      throw InstallAbort::cancelled();
    }
    if (replaced.reason) {
      rollBack();
      throw InstallAbort::unknownError({FileOperation::replace, target, replaced.reason});
    }
  }
  flushFoldersOf(entries_);
}

void Commit::rollBack() {
  unrestored_ = undoEntries(entries_, retry_, notice_);
  // A file that could not be put back keeps its backup, and the journal tells the next run.
  if (unrestored_.empty()) removeCommitJournal();
  journalWritten_ = false;
}

void Commit::removeDeletedFiles() {
  for (const CommitEntry& entry : entries_) {
    if (entry.kind != CommitEntry::Kind::deleted) continue;
    retryWhileHeld(
        entry.name, [&] { return platform::removeFile(entry.name); }, retry_, notice_, nullptr);
  }
  // A listed file that is also a target, or is no file, is removed as it always was.
  std::set<std::string> journaled;
  for (const CommitEntry& entry : entries_) {
    if (entry.kind == CommitEntry::Kind::deleted) journaled.insert(entry.name);
  }
  for (const std::string& name : deletions_) {
    if (!journaled.count(name)) platform::removeFile(name);
  }
  // The replacements' folders reached the disk after the last rename; only the removals'
  // folders changed since.
  std::set<std::string> folders;
  for (const std::string& name : deletions_) folders.insert(folderOf(name));
  for (const std::string& folder : folders) platform::flushFolderToDisk(folder);
}

void Commit::end() {
  if (!journalWritten_) return;
  journalWritten_ = false;
  // Marked done, a journal tells a run after a power cut only to remove what is left. Should
  // the mark fail, the journal goes first: every change is on the disk, and an open journal
  // without its backups would undo half of them.
  // Without backups (every entry new) there is nothing for it to tell.
  const bool markedDone = keepsAnyOldContent(entries_) && !writeCommitJournal(entries_, true);
  if (!markedDone) removeCommitJournal();
  removeBackups(entries_);
  if (markedDone) removeCommitJournal();
}

CommitRecovery recoverInterruptedCommit() {
  const std::optional<CommitJournal> journal = readCommitJournal();
  if (!journal) return {};
  CommitRecovery recovery;
  if (journal->done) {
    removeBackups(journal->entries);
    for (const CommitEntry& entry : journal->entries) {
      if (platform::isRegularFile(stagingName(entry.name))) {
        platform::removeFile(stagingName(entry.name));
      }
    }
    recovery.kind = CommitRecovery::Kind::finished;
  } else {
    recovery.file = undoEntries(journal->entries, HeldFileRetry{}, {});
    recovery.kind =
        recovery.file.empty() ? CommitRecovery::Kind::undone : CommitRecovery::Kind::stuck;
  }
  if (recovery.kind != CommitRecovery::Kind::stuck) removeCommitJournal();
  return recovery;
}

std::u16string recoveryText(const CommitRecovery& recovery) {
  switch (recovery.kind) {
    case CommitRecovery::Kind::none:
      return {};
    case CommitRecovery::Kind::finished:
      return u"An earlier installation that was interrupted had already replaced every file; "
             u"what it left behind has been removed.";
    case CommitRecovery::Kind::undone:
      return u"An earlier installation was interrupted while it replaced files; every file it "
             u"had replaced has its old content again.";
    case CommitRecovery::Kind::stuck:
      break;
  }
  return shown("An earlier installation was interrupted while it replaced files, and " +
               recovery.file + " could not be given its old content back (it is kept as " +
               backupName(recovery.file) + ").");
}

std::u16string heldFileText(const std::string& name) {
  return shown("Waiting for " + name + ", which another program is using...");
}

void commitStaging(const StagingList& staging, const Installation& installation,
                   StagingFlusher* flusher) {
  Commit commit(staging, {}, false, installation);
  commit.replaceTargets(flusher);
  commit.end();
}

}  // namespace install
