// "curver.txt": the installed version and edition tag, the edition rule, the two questions
// before a reinstall or a downgrade, and the rewrite after a successful installation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apply/dialog.h"
#include "package/install_signals.h"
#include "package/messages.h"
#include "platform/platform.h"

namespace install {

inline constexpr char VERSION_STAMP_FILE[] = "curver.txt";
inline constexpr char ACCEPTED_EDITION_TAG[] = "online";

struct VersionStamp {
  std::int32_t version = 0;
  std::string editionTag;
};

/// The stamp as text holds it: a signed 32-bit decimal number, then the next word as the tag.
/// A first token that is no number in range gives version 0 and no tag.
VersionStamp parseVersionStamp(const std::string& text);

/// As parseVersionStamp, but nothing when the text does not begin with a number in range (for
/// the patch author's tools, which must tell that from a stamp of version 0).
std::optional<VersionStamp> parseStampedVersion(const std::string& text);

/// The stamp in the current folder; version 0 and no tag when the file cannot be read.
VersionStamp readVersionStamp();

/// Raises InstallError(MSG_WRONG_EDITION) unless the tag is empty or exactly "online".
void checkEditionTag(const VersionStamp& stamp, const MessageTable& messages);

/// Asks before reinstalling the same version or installing over a newer one. Raises
/// InstallAbort (not reported) when the user answers No.
void confirmVersionChange(std::int32_t installedVersion, std::int32_t packageVersion,
                          Dialog& dialog, const MessageTable& messages);

/// Rewrites the stamp in text mode: the version, a line end (CR LF), the tag, written as a
/// staging file that replaces the old stamp in one step. Nothing when it is written; else
/// the step that failed with the system's reason. A failure raises nothing: the old stamp is
/// as it was and no staging file is left.
std::optional<FileFailure> writeVersionStamp(std::int32_t packageVersion,
                                             const std::string& editionTag);

}  // namespace install
