// Writing into make_patch's scratch folder, then swapping the result in with two renames.
#include "tools/make_patch/patch_outputs.h"

#include <algorithm>

#include "tools/files/author_path.h"
#include "tools/files/folder_listing.h"
#include "tools/make_patch/scratch_folder.h"
#include "tools/packages/payload_manifest.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

/// True when `inner` is `outer` or lies inside it.
bool within(const fs::path& inner, const fs::path& outer) {
  const fs::path a = comparablePath(inner), b = comparablePath(outer);
  // Compares whole path components, not text: /games/new2 is not within /games/new, because "new2"
  // differs from "new" before `b` is used up. Equal paths use up `b` and count as within.
  auto [end, unused] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

}  // namespace

void checkOutputFolder(const fs::path& folder, const fs::path& oldRoot, const fs::path& newRoot) {
  for (const auto& [root, label] : {std::pair(oldRoot, "OLD"), std::pair(newRoot, "NEW")}) {
    // Both directions matter: an output folder inside a game folder would become part of it, and
    // one that holds a game folder would be moved aside with it by putPatchInPlace.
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
  // The manifest is what marks a folder as an earlier patch, so a folder with other contents is
  // refused before putPatchInPlace could replace it.
  if (!listFolder(folder).entries.empty() && !fs::exists(folder / MANIFEST_FILE, error)) {
    throw PatchInputError("the output folder " + folder.string() +
                          " is not empty and holds no earlier patch; choose another one");
  }
}

void writePatchManifest(const fs::path& scratch, const install::SourcedPayload& payload,
                        const std::vector<std::string>& comments) {
  const fs::path making = scratch / "patch";
  std::error_code error;
  // Makes one level only, so `scratch` must exist already; a "patch" folder that is already there
  // is no error.
  fs::create_directory(making, error);
  if (error) throw PatchInputError(writeFailure(making, error));
  try {
    writePayloadManifest(payload, (making / MANIFEST_FILE).string(), comments);
  } catch (const ManifestError& failure) {
    throw PatchInputError(failure.what());
  }
}

fs::path patchFile(const fs::path& scratch, const std::string& name) { return scratch / "patch" / name; }

void writeSplicedFile(const fs::path& path, const SplicedBytes& bytes, bool executable) {
  OutputFile file(path, executable);
  try {
    // Only read failures need translating here, since the sink's own write failures are
    // PatchInputError already and pass through.
    bytes.write(file.sink());
  } catch (const FileReadError& error) {
    throw PatchInputError(error.what());
  }
  // Closed explicitly because the destructor drops a failed close, and with it an error that the
  // system reports only then.
  file.close();
}

void putPatchInPlace(const fs::path& folder, const fs::path& scratch) {
  // Both names lie in make_patch's own scratch folder, so nothing of anyone else's is at stake.
  const fs::path making = scratch / "patch";
  const fs::path previous = scratch / "previous";
  // Held until the function returns, so its scope spans both renames and the move back.
  const auto signalsWait = holdSignals();
  std::error_code error;
  const bool hadFolder = fs::exists(folder, error);
  if (hadFolder) {
    // The earlier folder has to leave first, since a rename does not replace a folder that has
    // contents. Until the second rename succeeds, nothing stands at `folder`.
    fs::rename(folder, previous, error);
    if (error) throw PatchInputError("cannot move the earlier patch " + folder.string() + " aside: " + error.message());
  }
  fs::rename(making, folder, error);
  if (error) {
    std::error_code ignored;
    // The result of moving back goes into `ignored`, so that the message below still gives the
    // reason the second rename failed.
    if (hadFolder) fs::rename(previous, folder, ignored);
    throw PatchInputError("cannot put the patch in place as " + folder.string() + ": " + error.message());
  }
}

}  // namespace tools
