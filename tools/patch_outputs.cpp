// Writing into FOLDER.making, then swapping it in with two renames.
#include "tools/patch_outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "tools/payload_manifest.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

/// True when `inner` is `outer` or lies inside it.
bool within(const fs::path& inner, const fs::path& outer) {
  // Resolves links and dots as far as the path exists, so an output folder that is yet to be made
  // can be compared too.
  const fs::path a = fs::weakly_canonical(inner), b = fs::weakly_canonical(outer);
  // Compares whole components, not characters: /games/new2 is not inside /games/new. When `outer`
  // runs out first, or both end together, `inner` lies within it.
  auto [end, unused] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

void writeFile(const fs::path& path, const std::string& bytes, bool executable) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the check after it also sees a write that fails this
  // late.
  out.close();
  if (!out) throw PatchInputError("cannot write " + path.string());
  if (executable) ::chmod(path.c_str(), 0755);
}

}  // namespace

void checkOutputFolder(const fs::path& folder, const fs::path& oldRoot, const fs::path& newRoot) {
  for (const auto& [root, label] : {std::pair(oldRoot, "OLD"), std::pair(newRoot, "NEW")}) {
    if (within(folder, root) || within(root, folder)) {
      throw PatchInputError(std::string("the output folder ") + folder.string() +
                            (within(folder, root) ? " lies in " : " holds ") + label +
                            "; choose one apart from the game folders");
    }
  }
  std::error_code error;
  if (!fs::exists(folder, error)) return;
  if (!fs::is_directory(folder, error)) {
    throw PatchInputError("the output folder " + folder.string() + " is a file");
  }
  // The manifest marks a folder as an earlier patch, which may be replaced; other content stops
  // the run before anything is removed.
  if (!fs::is_empty(folder, error) && !fs::exists(folder / MANIFEST_FILE, error)) {
    throw PatchInputError("the output folder " + folder.string() +
                          " is not empty and holds no earlier patch; choose another one");
  }
}

void writePatchOutputs(const fs::path& folder, const PatchOutputs& outputs) {
  const fs::path making = folder.string() + ".making";
  const fs::path previous = folder.string() + ".previous";
  std::error_code ignored;
  fs::remove_all(making, ignored);
  // A leftover folder of this name with content would make the rename onto it fail.
  fs::remove_all(previous, ignored);
  try {
    fs::create_directories(making);
    writePayloadManifest(outputs.payload, (making / MANIFEST_FILE).string(), outputs.manifestComments);
    writeFile(making / PACKAGE_FILE, outputs.package, false);
    if (!outputs.linuxInstaller.empty()) writeFile(making / LINUX_INSTALLER_FILE, outputs.linuxInstaller, true);
    if (!outputs.windowsInstaller.empty()) writeFile(making / WINDOWS_INSTALLER_FILE, outputs.windowsInstaller, false);
    // The old folder steps aside only after all outputs are written, since a rename cannot replace
    // a folder that has content.
    if (fs::exists(folder)) fs::rename(folder, previous);
    fs::rename(making, folder);
  } catch (const std::exception& error) {
    fs::remove_all(making, ignored);
    // Applies when the first rename worked and the second did not: the earlier patch goes back to
    // its name.
    if (!fs::exists(folder, ignored) && fs::exists(previous, ignored)) fs::rename(previous, folder, ignored);
    throw PatchInputError(error.what());
  }
  // Reached only once the new folder is in place; a failed removal is ignored because the patch
  // itself is complete.
  fs::remove_all(previous, ignored);
}

}  // namespace tools
