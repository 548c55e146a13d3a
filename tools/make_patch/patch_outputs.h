// The output folder of make_patch, replaced as a whole: everything is written in a scratch
// folder beside it first, so that a failure leaves the previous folder (or none) and never
// half of a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/byte_sink.h"
#include "package/payload_write.h"
#include "tools/attaching/spliced_bytes.h"
#include "tools/make_patch/game_folder_scan.h"

namespace tools {

inline constexpr char MANIFEST_FILE[] = "patch.manifest";
inline constexpr char PACKAGE_FILE[] = "patch.pkg";
inline constexpr char LINUX_INSTALLER_FILE[] = "patch_installer";
inline constexpr char WINDOWS_INSTALLER_FILE[] = "patch_installer.exe";

/// Raises PatchInputError unless `folder` can take make_patch's outputs: it is missing, empty,
/// or holds an earlier patch (a patch.manifest), and it neither lies in nor holds OLD or NEW.
void checkOutputFolder(const std::filesystem::path& folder, const std::filesystem::path& oldRoot,
                       const std::filesystem::path& newRoot);

/// Writes the manifest describing `payload` with its sources, copied from where they lie, and
/// opened by `comments`, into `scratch`/patch, where the other outputs go beside it. Raises
/// PatchInputError naming the file and the reason when anything cannot be read or written.
void writePatchManifest(const std::filesystem::path& scratch, const install::SourcedPayload& payload,
                        const std::vector<std::string>& comments);

/// Where the output `name` is made: beside the manifest in `scratch`/patch.
std::filesystem::path patchFile(const std::filesystem::path& scratch, const std::string& name);

/// A file written piece by piece as its bytes are made.
class OutputFile {
 public:
  /// Creates `path`, or empties it, with the mode of an executable when asked. Raises
  /// PatchInputError naming the file and the reason (a full disk as such).
  OutputFile(const std::filesystem::path& path, bool executable);
  /// Closes the file if close() was not called; it stays as far as it was written.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Appends `bytes`. Raises PatchInputError as the constructor does.
  void write(std::string_view bytes);
  /// A sink that appends to the file.
  install::ByteSink sink() {
    return [this](std::string_view bytes) { write(bytes); };
  }
  /// Closes the file. Raises PatchInputError as the constructor does.
  void close();

 private:
  std::filesystem::path path_;
  std::intptr_t file_;  ///< the descriptor, or on Windows the handle
};

/// Writes `bytes`, its ranges of files copied piece by piece, as the file `path`, with the mode
/// of an executable when asked. Raises PatchInputError naming the file and the reason (a full
/// disk as such), or naming a file that cannot be read.
void writeSplicedFile(const std::filesystem::path& path, const SplicedBytes& bytes, bool executable);

/// Puts `scratch`/patch in place as `folder`, replacing what it held: `scratch` is make_patch's
/// own folder, on the same file system, and the earlier folder is moved into it, so that its
/// removal with the scratch folder touches nothing else. Raises PatchInputError naming the
/// folder and the reason when a rename fails; `folder` is then as it was.
void putPatchInPlace(const std::filesystem::path& folder, const std::filesystem::path& scratch);

}  // namespace tools
