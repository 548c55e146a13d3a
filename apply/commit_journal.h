// The commit's journal: a small file in the game folder that names every entry a commit is
// about to change, written to the disk before the first change and removed after the last,
// so that a run which finds it knows that a commit was cut short and what it touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "package/install_signals.h"

namespace install {

/// The journal's name in the game folder; no game file has its ending.
inline constexpr char COMMIT_JOURNAL_FILE[] = "update.updjournal";

/// Appended to an entry's name to name the old content the commit keeps until it ends.
inline constexpr char BACKUP_SUFFIX[] = ".updold";

/// name + BACKUP_SUFFIX.
std::string backupName(const std::string& name);

/// One entry the commit changes, and what it does to it.
struct CommitEntry {
  enum class Kind : char {
    replaced = 'R',  ///< an existing file replaced by its staging file; its old content kept
    added = 'A',     ///< a new file: its staging file renamed to its name
    deleted = 'D',   ///< an existing file removed; its old content kept
  };
  Kind kind;
  std::string name;

  /// True when the commit keeps a backup of the entry's old content.
  bool keepsOldContent() const { return kind != Kind::added; }
};

using CommitEntries = std::vector<CommitEntry>;

/// Writes the journal naming `entries`, through to the disk with its folder; `done` marks a
/// commit whose every change is made (only its backups remain to be removed). The journal is
/// written beside itself and renamed into place, so it is always whole. The failure, if any.
std::optional<FileFailure> writeCommitJournal(const CommitEntries& entries, bool done);

/// What a journal found at start-up says.
struct CommitJournal {
  bool done = false;  ///< every change of that commit had been made
  CommitEntries entries;
};

/// The journal in the game folder, or nothing when there is none. One that cannot be read or
/// parsed is returned with no entries and not done: none of its changes had begun (the
/// journal is on the disk before the first one).
std::optional<CommitJournal> readCommitJournal();

/// Removes the journal and writes its folder through to the disk. Failures are ignored.
void removeCommitJournal();

}  // namespace install
