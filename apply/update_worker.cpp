// One installation, phase by phase, with its single failure path: one box or none, every
// staging file removed, the dialog ended.
#include "apply/update_worker.h"
#include "apply/dialog.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "apply/commit.h"
#include "apply/installation.h"
#include "apply/payload_staging.h"
#include "apply/staging.h"
#include "apply/version_stamp.h"
#include "package/install_signals.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "package/payload_walk.h"
#include "platform/platform.h"

namespace install {

namespace {

/// The commit's replacements, noting in the outcome how far they came: a commit that cannot
/// finish puts every target back, so the game is changed only when a file could not be.
void replaceNotingTheFailure(Commit& commit, Installation& installation,
                             StagingFlusher& flusher) {
  InstallOutcome& outcome = installation.outcome;
  try {
    commit.replaceTargets(&flusher);
  } catch (...) {
    if (!commit.unrestored().empty()) {
      outcome.commitBegun = true;
      outcome.unrestoredTarget = commit.unrestored();
    }
    throw;
  }
  outcome.commitBegun = true;
}

/// The walk of the installation: the version questions as soon as the version is read, then
/// every record staged as PayloadStaging stages it.
class InstallationWalk final : public PayloadStaging {
 public:
  InstallationWalk(Dialog& dialog, Installation& installation, StagingList& staging,
                   CreatedFolders& createdFolders, StagingFlusher& flusher,
                   const PayloadReader& reader)
      : PayloadStaging(installation, staging, &flusher,
                       [&reader] { return reader.sourceStillProducing(); }, &createdFolders),
        dialog_(dialog),
        messages_(installation.messages),
        outcome_(installation.outcome),
        staging_(staging) {}

  void version(std::uint32_t version) override {
    packageVersion = static_cast<std::int32_t>(version);
    outcome_.packageVersion = packageVersion;
    stamp = readVersionStamp();
    checkEditionTag(stamp, messages_);
    confirmVersionChange(stamp.version, packageVersion, dialog_, messages_);
    dialog_.setStatusText(messages_.text(MSG_INSTALLING));
  }

  void sourceVersion(std::uint32_t version) override {
    outcome_.sourceVersion = static_cast<std::int32_t>(version);
  }

  // The changes, noted for the log's summary: a file is changed when its record was staged.
  void wholeFile(const std::string& name, RecordContent& content) override {
    const bool existed = platform::entryExists(name);
    PayloadStaging::wholeFile(name, content);
    noteStaged(name, existed, 0);
  }
  void fileDifference(const std::string& name, const DifferenceEnds& ends,
                      RecordContent& difference) override {
    const std::size_t staged = staging_.size();
    PayloadStaging::fileDifference(name, ends, difference);
    noteStaged(name, true, staged);
  }
  void archiveEnds() override {
    PayloadStaging::archiveEnds();
    outcome_.changes.rebuilt.push_back(staging_.back());
  }
  void deletion(const std::string& name) override {
    PayloadStaging::deletion(name);
    if (platform::entryExists(name)) outcome_.changes.deleted.push_back(name);
  }

  std::int32_t packageVersion = 0;
  VersionStamp stamp;

 private:
  /// Notes `name` when staging has grown past `stagedBefore` (a whole file always is staged).
  void noteStaged(const std::string& name, bool existed, std::size_t stagedBefore) {
    if (staging_.size() <= stagedBefore) return;
    (existed ? outcome_.changes.replaced : outcome_.changes.added).push_back(name);
  }

  Dialog& dialog_;
  const MessageTable& messages_;
  InstallOutcome& outcome_;
  const StagingList& staging_;
};

/// Everything from the package check to the success texts. What it owns (the decoder and its
/// thread, the names, any open file) is released before a signal reaches the handler.
void runInstallation(Dialog& dialog, Installation& installation, StagingList& staging,
                     CreatedFolders& createdFolders) {
  const MessageTable& messages = installation.messages;
  // A commit that an earlier run left halfway (killed, or the power lost) is finished or
  // undone first: this run then starts from a folder that is wholly one version.
  const CommitRecovery recovery = recoverInterruptedCommit();
  if (recovery.kind != CommitRecovery::Kind::none) {
    installation.outcome.recoveryText = recoveryText(recovery);
    dialog.setStatusText(installation.outcome.recoveryText.c_str());
    if (recovery.kind == CommitRecovery::Kind::stuck) throw InstallAbort::unknownError();
  }
  const PackageBytes package = verifyPackage(messages);

  // The payload is decoded on another thread while it is consumed here, and never held whole.
  InstallProgress& progress = installation.progress;
  PayloadDecoder decoder(package.data, package.size,
                         DecodeObserver{&installation.flags.cancelRequested, &progress.decoded});
  progress.total = decoder.declaredSize();
  PayloadReader reader(decoder, &progress.consumed);

  // Staging files go to the disk as they are completed; the flusher's thread has ended
  // before any signal reaches the discard.
  StagingFlusher flusher;
  InstallationWalk walk(dialog, installation, staging, createdFolders, flusher, reader);
  // A payload that reads past its end, or holds bytes after its last list, is refused by the
  // walk, while nothing of the game is replaced yet. Once the walk has ended, every byte that
  // the package header declares has been read: the decoder ends its payload only there.
  walkPayload(reader, walk, decoder.layout());

  // While the commit waits for a file that another program holds, the dialog says which.
  std::u16string heldText;
  const HeldFileNotice showWait = [&](const std::string& name) {
    if (name.empty()) {
      dialog.setStatusText(messages.text(MSG_INSTALLING));
      return;
    }
    heldText = heldFileText(name);
    dialog.setStatusText(heldText.c_str());
  };
  Commit commit(staging, walk.deletions(), true, installation, installation.heldFileRetry,
                showWait);
  replaceNotingTheFailure(commit, installation, flusher);
  commit.removeDeletedFiles();
  installation.outcome.stampFailure =
      writeVersionStamp(walk.packageVersion, walk.stamp.editionTag);
  commit.end();

  // The flag comes first: a Close pressed as soon as the success text shows must close.
  installation.outcome.end = InstallOutcome::End::succeeded;
  installation.flags.installFinished = true;
  dialog.setStatusText(messages.text(MSG_SUCCESS));
  dialog.setButtonText(messages.text(MSG_CLOSE));
}

/// Shows the failure's box, if the front end can show one at all: a front end that has run
/// out of memory must not keep the dialog from ending.
void showFailure(Dialog& dialog, const char16_t* text) {
  try {
    dialog.showError(text);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::uint32_t UpdateWorker(Dialog& dialog, Installation& installation) {
  InstallOutcome& outcome = installation.outcome;
  outcome = InstallOutcome{};
  StagingList staging;
  CreatedFolders createdFolders;
  const char16_t* shown = nullptr;
  try {
    runInstallation(dialog, installation, staging, createdFolders);
    return 0;
  } catch (...) {
    FailureEnding ending = endingOfCurrentFailure(installation.messages);
    outcome.end = ending.end;
    outcome.failure = std::move(ending.failure);
    shown = ending.text;
  }
  // A copy that a difference does not update has a text of its own, naming the file.
  if (outcome.failure.operation == FileOperation::checkSource) {
    try {
      outcome.failureText = notTheSourceText(outcome);
      shown = outcome.failureText.c_str();
    } catch (const std::exception&) {
    }
  }
  // The staging files, and the folders made for them that are left empty, go before the box
  // is shown: an installer ended while the box waits for the player leaves nothing behind.
  discardStaging(staging);
  removeCreatedFolders(createdFolders);
  if (shown) showFailure(dialog, shown);
  dialog.endDialog();
  return 0;
}

}  // namespace install
