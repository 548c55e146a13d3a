// The switches' steps around the shared start-up sequence: the folder of /D, the silent
// installation on the main thread, and the log's lines for the endings.
#include "shell/win32/switches.h"

#include <ctime>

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
#include "shell/planned_changes.h"
#include "shell/run_header.h"
#include "shell/win32/notice_box.h"
#include "shell/win32/progress_view.h"
#include "shell/startup.h"

namespace install {

namespace {

/// How many names of each kind of change the log's summary lists.
constexpr std::size_t LOGGED_NAMES = 20;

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
  LoggingDialog dialog(log, nullptr, &installation.outcome);
  UpdateWorker(dialog, installation);
}

/// The dry run of /CHECK: the report of what the installation would change, or why it cannot
/// be planned, line by line into the log and, without /S, in a box; returns its exit code.
int checkWithoutChanges(Installation& installation, InstallLog& log, bool silent) {
  std::string report;
  int exitCode;
  try {
    const PlannedChanges plan = planChanges(installation);
    report = plan.report;
    exitCode = plan.exitCode;
  } catch (...) {
    const FailureEnding ending = endingOfCurrentFailure(installation.messages);
    InstallOutcome outcome;
    outcome.end = ending.end;
    outcome.failure = ending.failure;
    if (ending.text) report = platform::toUtf8(ERROR_CAPTION) + ": " + platform::toUtf8(ending.text) + "\n";
    report += endingLine(outcome, gameFolderShown()) + "\n";
    exitCode = scriptExitCode(outcome);
  }
  for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    log.line(report.substr(start, end - start));
  }
  if (!silent) showNoticeBox(report, DIALOG_TITLE);
  return exitCode;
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
  steps.noGameFolder = [&log] {
    log.line(NO_GAME_FOLDER_LINE);
    return static_cast<int>(EXIT_CANCELLED);
  };
  const bool check = switches.check;
  steps.install = [&log, silent, logging, check](Installation& installation) {
    log.line(gameLine(gameFolderShown(), carriedPatchVersion()));
    // The status the dialog opens with, which the worker does not set.
    log.line(platform::toUtf8(installation.messages.text(MSG_EXTRACTING)));
    if (check) return checkWithoutChanges(installation, log, silent);
    if (silent) {
      installSilently(installation, log);
    } else {
      runProgressDialog(installation, logging ? &log : nullptr);
    }
    const InstallOutcome& outcome = installation.outcome;
    if (outcome.end == InstallOutcome::End::succeeded) {
      for (const std::string& line : changeSummary(outcome.changes, LOGGED_NAMES)) log.line(line);
    }
    const std::string ending = endingLine(outcome, gameFolderShown());
    if (!ending.empty()) log.line(ending);
    return scriptExitCode(installation.outcome);
  };
  return steps;
}

/// Why the switches cannot be followed: the parser's reason, a /LOG file that cannot be
/// written, or a /D folder without the game; "" when they can.
std::string refusalOf(const ParsedSwitches& parsed, const InstallLog& log) {
  const InstallSwitches& switches = parsed.switches;
  if (!parsed.error.empty()) return parsed.error;
  if (switches.logFile && !log.isOpen()) {
    return "/LOG=" + *switches.logFile + ": the file cannot be created or written";
  }
  if (switches.folder && !folderHoldsGame(*switches.folder)) {
    return "/D=" + *switches.folder + ": the folder holds no zorva.exe and data\\game.ini";
  }
  return "";
}

/// Tells a refused command line where the run would have told its ending: in the log, and
/// without /S in a box that also lists what is accepted.
int refuseCommandLine(const std::string& reason, bool silent, InstallLog& log) {
  const std::string line = "The command line is refused: " + reason + ".";
  log.line(platform::toUtf8(ERROR_CAPTION) + ": " + line);
  if (!silent) showNoticeBox(line + "\n\nAccepted:\n" + INSTALL_USAGE,
                             platform::toUtf8(ERROR_CAPTION).c_str());
  return EXIT_BAD_USAGE;
}

}  // namespace

int runInstallerWithSwitches(Installation& installation, const std::string& commandLine) {
  const ParsedSwitches parsed = parseInstallSwitches(commandLine);
  const InstallSwitches& switches = parsed.switches;
  InstallLog log;
  // Opened even beside a fault, so that a silent run tells why it was refused.
  if (switches.logFile && !switches.logFile->empty() && log.open(*switches.logFile)) {
    log.line(runStartLine(carriedPatchVersion(), std::time(nullptr)));
  }
  const std::string refusal = refusalOf(parsed, log);
  if (!refusal.empty()) return refuseCommandLine(refusal, switches.silent, log);
  if (switches.usage) {
    if (!switches.silent) showNoticeBox(INSTALL_USAGE, DIALOG_TITLE);
    return EXIT_INSTALLED;
  }
  if (!switches.silent && !switches.check && !switches.folder && !switches.logFile) {
    return runInstaller(installation);
  }
  return runInstaller(installation, stepsFor(switches, log, switches.logFile.has_value()));
}

}  // namespace install
