// --version and --check: what the carried package holds, and what it would do to the game in
// the current folder, found by reading only. The rules are the installation's own: the same
// checks, the same questions, the same comparison of member names.
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apply/dialog.h"
#include "apply/archive_update.h"
#include "apply/installation.h"
#include "apply/version_stamp.h"
#include "package/install_signals.h"
#include "platform/little_endian.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "package/sha1.h"
#include "platform/platform.h"
#include "platform/zip_file_funcs.h"
#include "shell/edition_posix.h"
#include "shell/exit_codes.h"
#include "shell/terminal_posix.h"
#include "platform/utf8.h"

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

/// The names of the archive's members, lower-cased as the rebuild compares them; nothing when
/// the archive cannot be read.
std::optional<Names> oldMemberNames(const std::string& archive, zlib_filefunc_def files) {
  unzFile reader = unzOpen2(archive.c_str(), &files);
  if (!reader) return std::nullopt;
  Names names;
  std::vector<char> name(0x10000);
  int move = unzGoToFirstFile(reader);
  for (; move == UNZ_OK; move = unzGoToNextFile(reader)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(reader, &info, name.data(), static_cast<uLong>(name.size()),
                                nullptr, 0, nullptr, 0) != UNZ_OK) {
      break;
    }
    std::string lowered(name.data(), std::min<std::size_t>(info.size_filename, name.size()));
    platform::lowerCaseAnsi(lowered);
    names.insert(lowered);
  }
  unzClose(reader);
  if (move != UNZ_END_OF_LIST_OF_FILE) return std::nullopt;
  return names;
}

/// Reads past a file's or a member's content.
void skipContent(PayloadReader& reader) { reader.readBlock(reader.readU32(), [](ByteView) {}); }

/// "2 kept, 1 added": the counts that are not zero, or "no members" when all are.
std::string counts(const std::vector<std::pair<std::size_t, const char*>>& items) {
  std::string text;
  for (const auto& [number, what] : items) {
    if (number == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(number) + " " + what;
  }
  return text.empty() ? "no members" : text;
}

/// The report of one archive record; `unreadable` names the archive when it can't be read.
std::string describeArchive(PayloadReader& reader, const std::string& archive,
                            const zlib_filefunc_def& files, std::string& unreadable) {
  Names written, deleted;
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    skipContent(reader);
    written.insert(name);
  }
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    deleted.insert(name);
  }
  const std::optional<Names> old = oldMemberNames(archive, files);
  if (!old) {
    if (unreadable.empty()) unreadable = archive;
    return "  missing  " + archive + " (cannot be read as a ZIP archive)\n";
  }
  std::size_t replaced = 0, removed = 0, kept = 0;
  for (const std::string& name : *old) {
    if (written.count(name)) {
      ++replaced;
    } else if (deleted.count(name)) {
      ++removed;
    } else {
      ++kept;
    }
  }
  return "  rebuild  " + archive + ": " +
         counts({{replaced, "replaced"},
                 {written.size() - replaced, "added"},
                 {removed, "removed"},
                 {kept, "kept"}}) +
         "\n";
}

/// Reports the plan for the payload, read through to its end before anything is printed, and
/// returns the exit code of the verdict.
int reportPlan(PayloadReader& reader, std::uint32_t packageSize, std::uint32_t declaredSize,
               const Installation& installation) {
  const MessageTable& messages = installation.messages;
  const auto packageVersion = static_cast<std::int32_t>(reader.readU32());
  std::string report = "Package: version " + std::to_string(packageVersion) + ", " +
                       std::to_string(packageSize) + " bytes (" + std::to_string(declaredSize) +
                       " unpacked), intact\n";

  const VersionStamp stamp = readVersionStamp();
  report += platform::entryExists(VERSION_STAMP_FILE)
                ? "Installed: version " + std::to_string(stamp.version) +
                      (stamp.editionTag.empty() ? "" : " \"" + stamp.editionTag + "\"") + "\n"
                : std::string("Installed: no ") + VERSION_STAMP_FILE + " (taken as version 0)\n";

  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    skipContent(reader);
    const bool exists = platform::entryKind(name) != platform::EntryKind::missing;
    report += (exists ? "  replace  " : "  add      ") + name + "\n";
  }
  std::string unreadable;
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    report += describeArchive(reader, name, installation.zipFileFuncs, unreadable);
  }
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    report += (platform::entryExists(name) ? "  delete   " + name
                                           : "  absent   " + name + " (nothing to delete)") +
              "\n";
  }
  reader.expectEnd();
  report += "  version  " + std::to_string(stamp.version) + " -> " +
            std::to_string(packageVersion) + "\n";

  int exitCode = EXIT_INSTALLED;
  try {
    checkEditionTag(stamp, messages);
    QuestionRecorder questions;
    confirmVersionChange(stamp.version, packageVersion, questions, messages);
    if (!unreadable.empty()) {
      report += "The installation would fail: " + unreadable + " cannot be read.\n";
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
  terminal::print(report + "Nothing of the game was changed in " + platform::currentFolder() +
                  ".\n");
  return exitCode;
}

}  // namespace

int checkInstallation(const Installation& installation) {
  const MessageTable& messages = installation.messages;
  terminal::print(platform::toUtf8(messages.text(MSG_EXTRACTING)) + "\n");
  InstallOutcome outcome;
  try {
    const PackageBytes package = verifyPackage(messages);
    PayloadDecoder decoder(package.data, package.size,
                           DecodeObserver{&installation.flags.cancelRequested, nullptr});
    PayloadReader reader(decoder);
    return reportPlan(reader, package.size + static_cast<std::uint32_t>(DIGEST_SIZE),
                      decoder.declaredSize(), installation);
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
