// The switches' steps around the shared start-up sequence: the folder of /D, the silent
// installation on the main thread, and the log's lines for the endings.
#include "shell/win32/switches.h"

#include "apply/update_worker.h"
#include "package/messages.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/ending_report.h"
#include "shell/exit_codes.h"
#include "shell/front_end.h"
#include "shell/game_folder.h"
#include "shell/game_folder_sources.h"
#include "shell/install_log.h"
#include "shell/install_switches.h"
#include "shell/win32/progress_view.h"
#include "shell/startup.h"

namespace install {

namespace {

/// The game folder from the current folder or the registry; silent, the browser is not opened.
std::string findGameFolderSilently() {
  return findGameFolder(GameFolderSources{
      platform::readRegistryString, [](const std::string&) { return std::string(); }});
}

std::string gameFolderShown() {
  const std::string folder = platform::currentFolder();
  return folder.empty() ? "the current folder" : folder;
}

/// The installation behind no window: the worker on this thread, every step into the log.
void installSilently(Installation& installation, InstallLog& log) {
  installation.flags.cancelRequested = false;
  installation.flags.installFinished = false;
  LoggingDialog dialog(log, nullptr);
  UpdateWorker(dialog, installation);
}

StartupSteps stepsFor(const InstallSwitches& switches, InstallLog& log, bool logging) {
  const bool silent = switches.silent;
  StartupSteps steps;
  steps.findGameFolder = [&switches, silent](const Installation& installation) {
    if (switches.folder) return *switches.folder;
    return silent ? findGameFolderSilently() : findGameFolder(installation.messages);
  };
  steps.gameRunning = [&log, silent](const char16_t* text) {
    log.line(platform::toUtf8(ERROR_CAPTION) + ": " + platform::toUtf8(text));
    log.line(GAME_RUNNING_LINE);
    if (!silent) showGameRunningNotice(text);
    return static_cast<int>(EXIT_GAME_RUNNING);
  };
  steps.noGameFolder = [&log, silent] {
    log.line(NO_GAME_FOLDER_LINE);
    return static_cast<int>(silent ? EXIT_CANCELLED : EXIT_DONE);
  };
  steps.install = [&log, silent, logging](Installation& installation) {
    // The status the dialog opens with, which the worker does not set.
    log.line(platform::toUtf8(installation.messages.text(MSG_EXTRACTING)));
    if (silent) {
      installSilently(installation, log);
    } else {
      runProgressDialog(installation, logging ? &log : nullptr);
    }
    const std::string ending = endingLine(installation.outcome, gameFolderShown());
    if (!ending.empty()) log.line(ending);
    return silent ? scriptExitCode(installation.outcome) : static_cast<int>(EXIT_DONE);
  };
  return steps;
}

}  // namespace

int runInstallerWithSwitches(Installation& installation, const std::string& commandLine) {
  const ParsedSwitches parsed = parseInstallSwitches(commandLine);
  if (!parsed.error.empty()) return EXIT_BAD_USAGE;
  const InstallSwitches& switches = parsed.switches;
  if (!switches.silent && !switches.folder && !switches.logFile) return runInstaller(installation);

  InstallLog log;
  if (switches.logFile && !log.open(*switches.logFile)) return EXIT_BAD_USAGE;
  if (switches.folder && !folderHoldsGame(*switches.folder)) {
    log.line("No game in " + *switches.folder + ": it holds no zorva.exe and data\\game.ini.");
    return EXIT_BAD_USAGE;
  }
  return runInstaller(installation, stepsFor(switches, log, switches.logFile.has_value()));
}

}  // namespace install
