// One installation, phase by phase, with its single failure path: one box or none, every
// staging file removed, the dialog ended.
#include "apply/update_worker.h"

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

/// commitStaging, noting in installOutcome that the commit has begun and, when it fails, which
/// target failed: the first whose staging file is still there, since a failed replacement
/// leaves its staging file where it is and every replaced one is gone.
void commitNotingTheFailure(const StagingList& staging) {
  installOutcome.commitBegun = true;
  try {
    commitStaging(staging);
  } catch (const InstallAbort&) {
    for (const std::string& target : staging) {
      if (platform::entryExists(stagingName(target))) {
        installOutcome.failedTarget = target;
        break;
      }
    }
    throw;
  }
}

/// Everything from the package check to the success texts. What it owns (the payload, the
/// names, any open file) is released before a signal reaches the handler.
void runInstallation(platform::Dialog& dialog, StagingList& staging) {
  const PackageBytes package = verifyPackage();

  PayloadReader reader;
  const DecodeObserver observer{&installFlags.cancelRequested, &installProgress.total,
                                &installProgress.decoded};
  const std::uint32_t declaredSize = decodePackage(package.data, package.size, reader, observer);
  // A malformed payload is refused here, before anything of the game is touched.
  checkPayloadStructure(reader);
  reader.publishPositionTo(&installProgress.consumed);

  const auto packageVersion = static_cast<std::int32_t>(reader.readU32());
  const VersionStamp stamp = readVersionStamp();
  checkEditionTag(stamp);
  confirmVersionChange(stamp.version, packageVersion, dialog);

  dialog.setStatusText(message(MSG_INSTALLING));
  stageWholeFiles(reader, installFlags, staging);
  rebuildArchives(reader, installFlags, staging);

  commitNotingTheFailure(staging);
  deleteListedFiles(reader);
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
