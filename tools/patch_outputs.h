// The output folder of make_patch, replaced as a whole: everything is written in a scratch
// folder beside it first, so that a failure leaves the previous folder (or none) and never
// half of a new one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/game_folder_scan.h"
#include "tools/payload_builder.h"

namespace tools {

inline constexpr char MANIFEST_FILE[] = "patch.manifest";
inline constexpr char PACKAGE_FILE[] = "patch.pkg";
inline constexpr char LINUX_INSTALLER_FILE[] = "patch_installer";
inline constexpr char WINDOWS_INSTALLER_FILE[] = "patch_installer.exe";

/// Raises PatchInputError unless `folder` can take make_patch's outputs: it is missing, empty,
/// or holds an earlier patch (a patch.manifest), and it neither lies in nor holds OLD or NEW.
void checkOutputFolder(const std::filesystem::path& folder, const std::filesystem::path& oldRoot,
                       const std::filesystem::path& newRoot);

/// Writes the manifest describing `payload` with its sources, opened by `comments`, into
/// `scratch`/patch, where writePatchFile adds the rest. Raises PatchInputError naming
/// the file and the reason when anything cannot be written.
void writePatchManifest(const std::filesystem::path& scratch, const PayloadDescription& payload,
                        const std::vector<std::string>& comments);

/// Writes `bytes` as the file `name` beside the manifest in `scratch`/patch, with the mode of
/// an executable when asked. Raises PatchInputError naming the file and the reason (a full disk
/// as such).
void writePatchFile(const std::filesystem::path& scratch, const std::string& name, const std::string& bytes,
                    bool executable);

/// Puts `scratch`/patch in place as `folder`, replacing what it held: `scratch` is make_patch's
/// own folder, on the same file system, and the earlier folder is moved into it, so that its
/// removal with the scratch folder touches nothing else. Raises PatchInputError naming the
/// folder and the reason when a rename fails; `folder` is then as it was.
void putPatchInPlace(const std::filesystem::path& folder, const std::filesystem::path& scratch);

}  // namespace tools
