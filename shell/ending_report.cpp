// The ending's line and exit code, from the outcome the worker recorded.
#include "shell/ending_report.h"

#include "apply/commit_journal.h"
#include "shell/exit_codes.h"

namespace install {

namespace {

/// What could not be done to the file, as the line says it. An archive that the system
/// opens, and so gives no reason for, is no archive the installer can read.
const char* undone(const FileFailure& failure) {
  switch (failure.operation) {
    case FileOperation::create: return "created";
    case FileOperation::write: return "written";
    case FileOperation::flushToDisk: return "written to the disk";
    case FileOperation::replace: return "replaced";
    case FileOperation::openArchive: return failure.reason ? "opened" : "read as a ZIP archive";
    case FileOperation::read: return "read";
    case FileOperation::checkSource:
    case FileOperation::none: break;
  }
  return "changed";
}

/// ": " and the system's reason as it words it, without the full stop that Windows ends its
/// texts with; "" when there is none.
std::string reasonClause(const std::error_code& reason) {
  if (!reason) return "";
  std::string text = reason.message();
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.pop_back();
  }
  return text.empty() ? "" : ": " + text;
}

/// ": <file> could not be <done>[: <reason>]", or "" when no file operation failed.
std::string failureClause(const FileFailure& failure) {
  if (failure.operation == FileOperation::none) return "";
  return ": " + failure.file + " could not be " + undone(failure) +
         reasonClause(failure.reason);
}

/// "Replaced: a, b and 3 more", naming at most `limit`; "" when `names` is empty.
std::string namesLine(const char* kind, const std::vector<std::string>& names, std::size_t limit) {
  if (names.empty()) return "";
  std::string line = std::string(kind) + ": ";
  const std::size_t shown = names.size() < limit ? names.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) line += (i ? ", " : "") + names[i];
  if (shown < names.size()) {
    line += (shown ? " and " : "") + std::to_string(names.size() - shown) + " more";
  }
  return line;
}

std::string plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string failureReason(const FileFailure& failure) {
  if (failure.operation == FileOperation::checkSource) return "";
  const std::string clause = failureClause(failure);
  return clause.empty() ? "" : clause.substr(2);
}

std::vector<std::string> changeSummary(const InstallChanges& changes, std::size_t nameLimit) {
  std::vector<std::string> lines = {
      "Changed: " + plural(changes.replaced.size(), "file", "files") + " replaced, " +
      std::to_string(changes.added.size()) + " added, " +
      plural(changes.rebuilt.size(), "archive", "archives") + " rebuilt, " +
      std::to_string(changes.deleted.size()) + " deleted."};
  const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
      {"Replaced", &changes.replaced},
      {"Added", &changes.added},
      {"Rebuilt", &changes.rebuilt},
      {"Deleted", &changes.deleted}};
  for (const auto& [kind, names] : kinds) {
    std::string line = namesLine(kind, *names, nameLimit);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string endingLine(const InstallOutcome& outcome, const std::string& folder) {
  if (outcome.end == InstallOutcome::End::succeeded) {
    // Installed all the same; said so that the next run's reinstall question is no surprise.
    return outcome.stampFailure
               ? "The update of " + folder +
                     " is in place, but its version stamp curver.txt could not be updated" +
                     reasonClause(outcome.stampFailure->reason) + "."
               : "";
  }
  if (!outcome.unrestoredTarget.empty()) {
    // The commit could not finish, and its undo could not put this file back: its old
    // content waits under its backup name, and the next run puts it back.
    return "The update of " + folder + " is incomplete" + failureClause(outcome.failure) +
           "; " + outcome.unrestoredTarget +
           " could not be given its old content back, which is kept as " +
           backupName(outcome.unrestoredTarget) + " until the installer runs again.";
  }
  if (outcome.commitBegun) {
    return "The update of " + folder + " is in place, but it ended with an error" +
           failureClause(outcome.failure) + ".";
  }
  const std::string clause = outcome.failure.operation == FileOperation::checkSource
                                 ? ": " + notTheSourceClause(outcome)
                                 : failureClause(outcome.failure);
  return "Nothing of the game was changed in " + folder + clause + ".";
}

int scriptExitCode(const InstallOutcome& outcome) {
  switch (outcome.end) {
    case InstallOutcome::End::succeeded:
      return EXIT_INSTALLED;
    case InstallOutcome::End::declined:
      return EXIT_CANCELLED;
    case InstallOutcome::End::failed:
      return outcome.failure.operation == FileOperation::checkSource ? EXIT_NOT_THE_SOURCE
                                                                     : EXIT_FAILED;
    default:
      return EXIT_FAILED;
  }
}

}  // namespace install
