// Reading, checking and rewriting "curver.txt".
#include "apply/version_stamp.h"
#include "apply/dialog.h"

#include <sstream>

#include "apply/staging.h"
#include "package/install_signals.h"

namespace install {

std::optional<VersionStamp> parseStampedVersion(const std::string& text) {
  VersionStamp stamp;
  std::istringstream in(text);
  // Formatted input: an out-of-range number fails the stream, so no tag is read after it.
  if (!(in >> stamp.version)) return std::nullopt;
  in >> stamp.editionTag;
  return stamp;
}

VersionStamp parseVersionStamp(const std::string& text) {
  return parseStampedVersion(text).value_or(VersionStamp{});
}

VersionStamp readVersionStamp() {
  const std::optional<std::string> text = platform::readTextFile(VERSION_STAMP_FILE);
  return text ? parseVersionStamp(*text) : VersionStamp{};
}

void checkEditionTag(const VersionStamp& stamp, const MessageTable& messages) {
  if (!stamp.editionTag.empty() && stamp.editionTag != ACCEPTED_EDITION_TAG) {
    throw InstallError{messages.text(MSG_WRONG_EDITION)};
  }
}

void confirmVersionChange(std::int32_t installedVersion, std::int32_t packageVersion,
                          Dialog& dialog, const MessageTable& messages) {
  if (installedVersion == packageVersion &&
      !dialog.askYesNo(messages.text(MSG_ALREADY_INSTALLED))) {
    throw InstallAbort::cancelled();
  }
  if (installedVersion > packageVersion && !dialog.askYesNo(messages.text(MSG_NEWER_INSTALLED))) {
    throw InstallAbort::cancelled();
  }
}

std::optional<FileFailure> writeVersionStamp(std::int32_t packageVersion,
                                             const std::string& editionTag) {
  // Written beside the stamp and swapped in whole, like every other target: a full disk or an
  // end of the process halfway leaves the old stamp, never an empty one.
  const std::string staging = stagingName(VERSION_STAMP_FILE);
  const std::string content = std::to_string(packageVersion) + "\n" + editionTag;
  const std::optional<FileFailure> failure = [&]() -> std::optional<FileFailure> {
    platform::OutputFile file;
    if (const std::error_code reason = file.open(staging, platform::OutputFile::Mode::text)) {
      return FileFailure{FileOperation::create, staging, reason};
    }
    std::error_code reason = file.write(content.data(), content.size());
    if (!reason) reason = file.close();
    if (reason) return FileFailure{FileOperation::write, staging, reason};
    if ((reason = platform::flushFileToDisk(staging))) {
      return FileFailure{FileOperation::flushToDisk, staging, reason};
    }
    if ((reason = platform::replaceFile(staging, VERSION_STAMP_FILE))) {
      return FileFailure{FileOperation::replace, VERSION_STAMP_FILE, reason};
    }
    return std::nullopt;
  }();
  // The staging file is closed by now.
  if (failure && platform::isRegularFile(staging)) platform::removeFile(staging);
  return failure;
}

}  // namespace install
