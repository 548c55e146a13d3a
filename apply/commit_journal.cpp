// The commit's journal on the disk: a fixed mark, the state byte, then each entry as its kind
// byte and its name ended by a zero byte (payload names hold none), then the end byte.
#include "apply/commit_journal.h"

#include <cstring>

#include "apply/staging.h"
#include "platform/platform.h"

namespace install {

namespace {

constexpr char JOURNAL_MARK[] = "UPDJRNL1";
// Leaves out the literal's closing zero: 9 - 1 = 8 bytes, so the state byte is at index 8 and the
// first entry at index 9.
constexpr std::size_t JOURNAL_MARK_SIZE = sizeof(JOURNAL_MARK) - 1;
constexpr char STATE_OPEN = 'O';
constexpr char STATE_DONE = 'C';
constexpr char END_OF_ENTRIES = 'E';

// One replaced entry "a.txt" gives 8 + 1 + (1 + 5 + 1) + 1 = 17 bytes. parseJournal reads this
// same layout, so the two must change together.
std::string journalBytes(const CommitEntries& entries, bool done) {
  std::string bytes(JOURNAL_MARK, JOURNAL_MARK_SIZE);
  bytes += done ? STATE_DONE : STATE_OPEN;
  for (const CommitEntry& entry : entries) {
    bytes += static_cast<char>(entry.kind);
    bytes += entry.name;
    bytes += '\0';
  }
  bytes += END_OF_ENTRIES;
  return bytes;
}

// END_OF_ENTRIES must stay distinct from every kind byte, since parseJournal leaves its loop at
// the first byte that is no kind.
bool isKind(char byte) {
  return byte == static_cast<char>(CommitEntry::Kind::replaced) ||
         byte == static_cast<char>(CommitEntry::Kind::added) ||
         byte == static_cast<char>(CommitEntry::Kind::deleted);
}

/// The journal that `bytes` hold, or nothing when they are not one whole.
std::optional<CommitJournal> parseJournal(const std::string& bytes) {
  // The shortest journal, with no entries, is 10 bytes: mark, state and end byte. The check also
  // keeps the read of the state byte in bounds.
  if (bytes.size() < JOURNAL_MARK_SIZE + 2 ||
      bytes.compare(0, JOURNAL_MARK_SIZE, JOURNAL_MARK) != 0) {
    return std::nullopt;
  }
  const char state = bytes[JOURNAL_MARK_SIZE];
  if (state != STATE_OPEN && state != STATE_DONE) return std::nullopt;
  CommitJournal journal;
  journal.done = state == STATE_DONE;
  std::size_t at = JOURNAL_MARK_SIZE + 1;
  while (at < bytes.size() && isKind(bytes[at])) {
    const std::size_t end = bytes.find('\0', at + 1);
    // Refuses a name with no closing zero, as in a journal cut short, and an empty name.
    if (end == std::string::npos || end == at + 1) return std::nullopt;
    journal.entries.push_back(
        {static_cast<CommitEntry::Kind>(bytes[at]), bytes.substr(at + 1, end - at - 1)});
    at = end + 1;
  }
  // The end byte must be the last one, so both a missing end and trailing bytes make the journal
  // invalid.
  if (at + 1 != bytes.size() || bytes[at] != END_OF_ENTRIES) return std::nullopt;
  return journal;
}

}  // namespace

std::string backupName(const std::string& name) { return name + BACKUP_SUFFIX; }

std::optional<FileFailure> writeCommitJournal(const CommitEntries& entries, bool done) {
  const std::string staged = stagingName(COMMIT_JOURNAL_FILE);
  const std::string bytes = journalBytes(entries, done);
  // The lambda's scope destroys the file object on every path before the staging file is removed
  // below.
  const std::optional<FileFailure> failure = [&]() -> std::optional<FileFailure> {
    platform::OutputFile file;
    if (const std::error_code reason = file.open(staged)) {
      return FileFailure{FileOperation::create, staged, reason};
    }
    std::error_code reason = file.write(bytes.data(), bytes.size());
    if (!reason) reason = file.close();
    if (reason) return FileFailure{FileOperation::write, staged, reason};
    // The content must reach the disk before the rename, or a power loss could leave the journal's
    // name on incomplete bytes.
    if ((reason = platform::flushFileToDisk(staged))) {
      return FileFailure{FileOperation::flushToDisk, staged, reason};
    }
    if ((reason = platform::replaceFile(staged, COMMIT_JOURNAL_FILE))) {
      return FileFailure{FileOperation::replace, COMMIT_JOURNAL_FILE, reason};
    }
    return std::nullopt;
  }();
  // The file is closed by now; a journal only half written is of no use to anyone.
  if (failure) {
    if (platform::isRegularFile(staged)) platform::removeFile(staged);
    return failure;
  }
  // The journal is already in place here, so a failed folder flush isn't reported.
  platform::flushFolderToDisk("");
  return std::nullopt;
}

std::optional<CommitJournal> readCommitJournal() {
  if (!platform::entryExists(COMMIT_JOURNAL_FILE)) return std::nullopt;
  platform::InputFile file;
  std::string bytes;
  if (!file.open(COMMIT_JOURNAL_FILE)) {
    if (const std::optional<std::uint32_t> size = file.size()) {
      bytes.resize(*size);
      // A failed read empties the buffer, so parseJournal refuses it instead of seeing partial
      // content.
      if (file.read(0, bytes.data(), bytes.size())) bytes.clear();
    }
  }
  std::optional<CommitJournal> journal = parseJournal(bytes);
  return journal ? journal : CommitJournal{};
}

void removeCommitJournal() {
  // The staging copy goes first: if the run ends between the two removals, the journal is still
  // there to be found.
  platform::removeFile(stagingName(COMMIT_JOURNAL_FILE));
  platform::removeFile(COMMIT_JOURNAL_FILE);
  platform::flushFolderToDisk("");
}

}  // namespace install
