// What an installation would change in the game in the current folder, found by reading only:
// the Linux edition's --check and the Windows installer's /CHECK. The rules are the
// installation's own: the same checks, the same questions, the same comparison of member names.
#include "shell/planned_changes.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apply/dialog.h"
#include "apply/archive_update.h"
#include "apply/difference_apply.h"
#include "apply/difference_staging.h"
#include "apply/version_stamp.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "package/payload_walk.h"
#include "package/sha1/sha1.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/exit_codes.h"

namespace install {

namespace {

using Names = std::set<std::string>;

/// A dialog that answers every question Yes and remembers the last one asked.
class QuestionRecorder final : public Dialog {
 public:
  void setStatusText(const char16_t*) override {}
  void setButtonText(const char16_t*) override {}
  void showError(const char16_t*) override {}
  bool askYesNo(const char16_t* text) override {
    question = platform::toUtf8(text);
    return true;
  }
  void endDialog() override {}

  std::string question;
};

/// "2 kept, 1 added": the counts that are not zero, or "no members" when all are.
std::string counts(const std::vector<std::pair<std::size_t, const char*>>& items) {
  std::string text;
  for (const auto& [number, what] : items) {
    if (number == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(number) + " " + what;
  }
  return text.empty() ? "no members" : text;
}

/// What the rebuild does with the members of an archive whose old members are `old` (as the
/// rebuild names them): the payload's members replace or add, members patched by a difference
/// are replaced, deleted members are removed and every other old member is kept.
std::string memberCounts(const std::vector<std::string>& old, const Names& written,
                         const Names& patched, const Names& deleted) {
  Names replaced;
  std::size_t removed = 0, kept = 0;
  for (const std::string& name : old) {
    if (written.count(name) || patched.count(name)) {
      replaced.insert(name);
    } else if (deleted.count(name)) {
      ++removed;
    } else {
      ++kept;
    }
  }
  return counts({{replaced.size(), "replaced"},
                 {written.size() + patched.size() - replaced.size(), "added"},
                 {removed, "removed"},
                 {kept, "kept"}});
}

/// How a difference's target is shown, after `indent`: "patch" where the copy is the source,
/// "current" where it already is the result, "refuse" where it is neither.
std::string differenceLine(SourceMatch match, const std::string& name, const char* indent = "  ") {
  switch (match) {
    case SourceMatch::source:
      return indent + ("patch    " + name) + " (difference; the copy is the one it updates)\n";
    case SourceMatch::result:
      return indent + ("current  " + name) + " (difference; already the new content)\n";
    case SourceMatch::other: break;
  }
  return indent + ("refuse   " + name) + " (difference; not the copy this patch updates)\n";
}

/// What the player's copy of `name` is to its difference; `other` when it cannot be read.
SourceMatch matchCopy(const std::string& name, const DifferenceEnds& ends) {
  try {
    return matchCopyOnDisk(name, ends);
  } catch (const InstallAbort&) {
    return SourceMatch::other;
  }
}

/// Builds the report of the plan as the walk hands the payload's records over, changing
/// nothing and printing nothing.
class PlanReport final : public PayloadVisitor {
 public:
  PlanReport(std::uint32_t packageSize, std::uint32_t declaredSize,
             const Installation& installation)
      : packageSize_(packageSize), declaredSize_(declaredSize), installation_(installation) {}

  void version(std::uint32_t version) override {
    packageVersion = static_cast<std::int32_t>(version);
    text += "Package: version " + std::to_string(packageVersion) + ", " +
            std::to_string(packageSize_) + " bytes (" + std::to_string(declaredSize_) +
            " unpacked), intact\n";
    stamp = readVersionStamp();
    text += platform::entryExists(VERSION_STAMP_FILE)
                ? "Installed: version " + std::to_string(stamp.version) +
                      (stamp.editionTag.empty() ? "" : " \"" + stamp.editionTag + "\"") + "\n"
                : std::string("Installed: no ") + VERSION_STAMP_FILE + " (taken as version 0)\n";
  }

  void sourceVersion(std::uint32_t version) override {
    sourceVersion_ = static_cast<std::int32_t>(version);
  }

  void wholeFile(const std::string& name, RecordContent&) override {
    const bool exists = platform::entryKind(name) != platform::EntryKind::missing;
    text += (exists ? "  replace  " : "  add      ") + name + "\n";
  }

  void fileDifference(const std::string& name, const DifferenceEnds& ends, RecordContent&) override {
    noteMatch(matchCopy(name, ends), name);
  }

  void archiveBegins(const std::string& archive) override {
    archive_ = archive;
    written_.clear();
    differences_.clear();
    deleted_.clear();
  }
  void member(const std::string& name, RecordContent&) override { written_.insert(name); }
  void memberDifference(const std::string& name, const DifferenceEnds& ends, RecordContent&) override {
    differences_.emplace_back(name, ends);
  }
  void deletedMember(const std::string& name) override { deleted_.insert(name); }
  void archiveEnds() override {
    const std::optional<std::vector<std::string>> old =
        oldMemberNames(archive_, installation_.zipFileFuncs);
    const auto matches = matchOldMembers(archive_, differences_, installation_.zipFileFuncs);
    if (!old || !matches) {
      if (unreadable.empty()) unreadable = archive_;
      text += "  missing  " + archive_ + " (cannot be read as a ZIP archive)\n";
      return;
    }
    // A member already at its result is kept as it is; one at its source is replaced.
    Names patched;
    std::string lines;
    for (std::size_t i = 0; i < differences_.size(); ++i) {
      const std::string& name = differences_[i].first;
      if ((*matches)[i] == SourceMatch::source) patched.insert(name);
      lines += differenceLine((*matches)[i], name, "    ");
      if ((*matches)[i] == SourceMatch::other && notTheSource.empty()) {
        notTheSource = archive_ + ", member " + name;
      }
    }
    text += "  rebuild  " + archive_ + ": " + memberCounts(*old, written_, patched, deleted_) + "\n" +
            lines;
  }

  void deletion(const std::string& name) override {
    text += (platform::entryExists(name) ? "  delete   " + name
                                         : "  absent   " + name + " (nothing to delete)") +
            "\n";
  }

  std::string text;
  std::int32_t packageVersion = 0;
  VersionStamp stamp;
  std::string unreadable;  ///< the first archive that cannot be read
  std::string notTheSource;  ///< the first copy that is not the one a difference updates

  /// The outcome the installation would have for the first copy a difference cannot update.
  InstallOutcome notTheSourceOutcome() const {
    InstallOutcome outcome;
    outcome.failure = {FileOperation::checkSource, notTheSource, {}};
    outcome.packageVersion = packageVersion;
    outcome.sourceVersion = sourceVersion_;
    return outcome;
  }

 private:
  void noteMatch(SourceMatch match, const std::string& name) {
    text += differenceLine(match, name);
    if (match == SourceMatch::other && notTheSource.empty()) notTheSource = name;
  }

  std::optional<std::int32_t> sourceVersion_;
  std::uint32_t packageSize_;
  std::uint32_t declaredSize_;
  const Installation& installation_;
  std::string archive_;
  Names written_, deleted_;
  std::vector<std::pair<std::string, DifferenceEnds>> differences_;
};

/// The plan for the payload, read through to its end, with the verdict's exit code.
PlannedChanges reportPlan(PayloadReader& reader, PayloadLayout layout, std::uint32_t packageSize,
                          std::uint32_t declaredSize, const Installation& installation) {
  const MessageTable& messages = installation.messages;
  PlanReport plan(packageSize, declaredSize, installation);
  walkPayload(reader, plan, layout);
  std::string report = plan.text + "  version  " + std::to_string(plan.stamp.version) + " -> " +
                       std::to_string(plan.packageVersion) + "\n";

  int exitCode = EXIT_INSTALLED;
  try {
    checkEditionTag(plan.stamp, messages);
    QuestionRecorder questions;
    confirmVersionChange(plan.stamp.version, plan.packageVersion, questions, messages);
    if (!plan.notTheSource.empty()) {
      report += "The installation would be refused: " +
                notTheSourceClause(plan.notTheSourceOutcome()) + ".\n";
      exitCode = EXIT_NOT_THE_SOURCE;
    } else if (!plan.unreadable.empty()) {
      report += "The installation would fail: " + plan.unreadable + " cannot be read.\n";
      exitCode = EXIT_FAILED;
    } else if (!questions.question.empty()) {
      report += "The installation would first ask: " + questions.question + "\n";
    } else {
      report += "The installation would go ahead.\n";
    }
  } catch (const InstallError& refusal) {
    report += "The installation would be refused: " + platform::toUtf8(refusal.text) + "\n";
    exitCode = EXIT_FAILED;
  }
  return {report + "Nothing of the game was changed in " + platform::currentFolder() + ".\n",
          exitCode};
}

}  // namespace

PlannedChanges planChanges(const Installation& installation) {
  const PackageBytes package = verifyPackage(installation.messages);
  PayloadDecoder decoder(package.data, package.size,
                         DecodeObserver{&installation.flags.cancelRequested, nullptr});
  PayloadReader reader(decoder);
  return reportPlan(reader, decoder.layout(),
                    package.size + static_cast<std::uint32_t>(DIGEST_SIZE),
                    decoder.declaredSize(), installation);
}

}  // namespace install
