// One installation, phase by phase, with its single failure path: one box or none, every
// staging file removed, the dialog ended.
#include "apply/update_worker.h"

#include <algorithm>
#include <exception>

#include "apply/archive_update.h"
#include "apply/install_flags.h"
#include "apply/staging.h"
#include "apply/version_stamp.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "platform/platform.h"

namespace install {

namespace {

/// commitStaging, noting in installOutcome how far it came. A failed replacement leaves its
/// staging file where it is and every replaced one is gone, so the first entry whose staging
/// file remains is the one that failed; when that is the first entry, nothing was replaced.
void commitNotingTheFailure(const StagingList& staging) {
  try {
    commitStaging(staging);
  } catch (...) {
    const auto left = std::find_if(staging.begin(), staging.end(), [](const std::string& target) {
      return platform::entryExists(stagingName(target));
    });
    if (left != staging.begin() && left != staging.end()) {
      installOutcome.commitBegun = true;
      installOutcome.failedTarget = *left;
    }
    throw;
  }
  installOutcome.commitBegun = true;
}

/// Everything from the package check to the success texts. What it owns (the decoder and its
/// thread, the names, any open file) is released before a signal reaches the handler.
void runInstallation(platform::Dialog& dialog, StagingList& staging) {
  const PackageBytes package = verifyPackage();

  // The payload is decoded on another thread while it is consumed here, and never held whole.
  PayloadDecoder decoder(package.data, package.size,
                         DecodeObserver{&installFlags.cancelRequested, &installProgress.decoded});
  const std::uint32_t declaredSize = decoder.declaredSize();
  installProgress.total = declaredSize;
  PayloadReader reader(decoder, &installProgress.consumed);

  const auto packageVersion = static_cast<std::int32_t>(reader.readU32());
  const VersionStamp stamp = readVersionStamp();
  checkEditionTag(stamp);
  confirmVersionChange(stamp.version, packageVersion, dialog);

  dialog.setStatusText(message(MSG_INSTALLING));
  stageWholeFiles(reader, installFlags, staging);
  rebuildArchives(reader, installFlags, staging);
  // A payload that reads past its end, or holds bytes after its last list, is refused here,
  // while nothing of the game is replaced yet.
  const DeletionList deletions = readDeletionSection(reader);
  reader.expectEnd();

  commitNotingTheFailure(staging);
  deleteListedFiles(deletions);
  writeVersionStamp(packageVersion, stamp.editionTag);

  if (reader.position() != declaredSize) throw InstallAbort{true};

  dialog.setStatusText(message(MSG_SUCCESS));
  dialog.setButtonText(message(MSG_CLOSE));
  installOutcome.end = InstallOutcome::End::succeeded;
  installFlags.installFinished = true;
}

}  // namespace

std::uint32_t UpdateWorker(platform::Dialog& dialog) {
  installOutcome = InstallOutcome{};
  StagingList staging;
  try {
    runInstallation(dialog, staging);
    return 0;
  } catch (const InstallError& error) {
    installOutcome.end = InstallOutcome::End::failed;
    dialog.showError(error.text);
  } catch (const InstallAbort& abort) {
    installOutcome.end =
        abort.reportUnknown ? InstallOutcome::End::failed : InstallOutcome::End::declined;
    if (abort.reportUnknown) dialog.showError(message(MSG_UNKNOWN_ERROR));
  } catch (const std::exception&) {
    // Memory exhausted while a name or a list grew, a length error: no text of its own.
    installOutcome.end = InstallOutcome::End::failed;
    dialog.showError(message(MSG_UNKNOWN_ERROR));
  }
  discardStaging(staging);
  dialog.endDialog();
  return 0;
}

}  // namespace install
