// --version and --check at the terminal: what the carried package holds, and what it would do
// to the game in the current folder (planned_changes.h), found by reading only.
#include <cstdio>
#include <string>

#include "apply/installation.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/sha1/sha1.h"
#include "platform/little_endian.h"
#include "platform/utf8.h"
#include "shell/exit_codes.h"
#include "shell/planned_changes.h"
#include "shell/posix/endings.h"
#include "shell/posix/package_report.h"
#include "shell/posix/terminal.h"

namespace install {

int checkInstallation(const Installation& installation) {
  const MessageTable& messages = installation.messages;
  terminal::print(platform::toUtf8(messages.text(MSG_EXTRACTING)) + "\n");
  InstallOutcome outcome;
  try {
    const PlannedChanges plan = planChanges(installation);
    terminal::print(plan.report);
    return plan.exitCode;
  } catch (...) {
    const FailureEnding ending = endingOfCurrentFailure(messages);
    outcome.end = ending.end;
    if (ending.text) terminal::printError(ending.text);
  }
  return reportEnding(outcome);
}

int printPackageVersion(const std::string& program) {
  try {
    // No text of the table is shown here: a damaged package has a line of its own below.
    const PackageBytes package = verifyPackage(MessageTable{});
    const PayloadStart start = decodePayloadStart(package.data, package.size, 4);
    if (start.bytes.size() < 4) throw InstallAbort::unknownError();
    const auto version = static_cast<std::int32_t>(
        platform::loadU32(reinterpret_cast<const unsigned char*>(start.bytes.data())));
    terminal::print(program + ": patch version " + std::to_string(version) + ", package " +
                    std::to_string(package.size + DIGEST_SIZE) + " bytes (" +
                    std::to_string(start.declaredSize) + " unpacked)\n");
    return EXIT_INSTALLED;
  } catch (const InstallError&) {
  } catch (const InstallAbort&) {
  }
  std::fprintf(stderr, "%s: the package it carries is missing or damaged\n", program.c_str());
  return EXIT_FAILED;
}

}  // namespace install
