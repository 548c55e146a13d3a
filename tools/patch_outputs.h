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

struct PatchOutputs {
  PayloadDescription payload;
  std::vector<std::string> manifestComments;
  std::string package;
  std::string linuxInstaller;    ///< empty: not written
  std::string windowsInstaller;  ///< empty: not written
};

/// Raises PatchInputError unless `folder` can take make_patch's outputs: it is missing, empty,
/// or holds an earlier patch (a patch.manifest), and it neither lies in nor holds OLD or NEW.
void checkOutputFolder(const std::filesystem::path& folder, const std::filesystem::path& oldRoot,
                       const std::filesystem::path& newRoot);

/// Writes the manifest with its sources, the package and the installers into `folder`,
/// replacing what it held: they are written in `scratch` (make_patch's own folder, on the same
/// file system), then swapped in, the earlier folder moved into `scratch`, so that its removal
/// with the scratch folder touches nothing else. Raises PatchInputError naming the file and
/// the reason (a full disk as such) when anything cannot be written or moved; `folder` is
/// then as it was.
void writePatchOutputs(const std::filesystem::path& folder, const PatchOutputs& outputs,
                       const std::filesystem::path& scratch);

}  // namespace tools
