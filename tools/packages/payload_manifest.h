// The patch author's description of a payload: a small text manifest naming the version, the
// whole files, the archive changes and the files to delete, with the local files that hold the
// new contents.
//
//   # comment
//   version 15
//   source-version 14                          (lays the payload out with differences)
//   file data\game.ini = new/game.ini          (payload name = source file)
//   file-difference OLDSIZE OLDSHA1 NEWSIZE NEWSHA1 zorva.exe = differences/zorva.exe
//   archive data\textures.zip
//   member stone.dds = new/stone.dds           (belongs to the archive above)
//   member-difference OLDSIZE OLDSHA1 NEWSIZE NEWSHA1 moss.dds = differences/moss.dds
//   delete-member old.dds                      (belongs to the archive above)
//   delete bin\old.dll
//
// A difference line names the content it applies to and the one it gives, each by its size
// (decimal) and SHA-1 (40 hexadecimal digits), then the payload name and the file holding the
// difference's bytes. Each entry keeps its order within its kind. Source files are relative
// to the manifest's folder. Names are taken byte for byte; a name may not contain " = ".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/payload_write.h"

namespace tools {

/// Raised for a manifest that cannot be read: the message names the line and the fault.
struct ManifestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The version that `text` writes as a decimal number, signed or unsigned 32-bit (the
/// installer compares versions as signed numbers); nothing when it is not such a number.
std::optional<std::uint32_t> parsePackageVersion(const std::string& text);

/// The payload that the manifest text describes; sources are read relative to `sourceFolder`.
/// Raises ManifestError on an unknown keyword, a missing or repeated version (or source
/// version), a version outside 32 bits, an empty name, a member (or member difference) outside
/// an archive, a difference without a source-version line or whose sizes and SHA-1s are not
/// numbers and 40 hexadecimal digits, or a source that cannot be read or has 4 GiB or more.
install::PayloadDescription parsePayloadManifest(const std::string& text, const std::string& sourceFolder);

/// The payload that the manifest file describes, its sources relative to the manifest's
/// folder. Raises ManifestError as above, or when the manifest cannot be read.
install::PayloadDescription readPayloadManifest(const std::string& manifestPath);

/// Writes `payload` as the manifest file `manifestPath` with its sources beside it, whole files
/// under files/, archive members under members/ARCHIVE/, file differences under differences/
/// and member differences under differences/ARCHIVE/, each named after its payload name
/// (bytes other than letters, digits, '.', '_', '-' and '+' become '_'), so that
/// readPayloadManifest gives the same payload back. A content read from its source is copied
/// piece by piece. `comments` open the manifest, one "# " line each. Raises ManifestError when
/// a name cannot stand in a manifest line (it is empty, holds a line break or a 0x00 byte, or
/// ends in a carriage return), or a file cannot be written; and what reading a source raises.
void writePayloadManifest(const install::PayloadDescription& payload, const std::string& manifestPath,
                          const std::vector<std::string>& comments = {});
void writePayloadManifest(const install::SourcedPayload& payload, const std::string& manifestPath,
                          const std::vector<std::string>& comments = {});

}  // namespace tools
