// Proof that a package turns OLD into NEW: installed with the installer's own worker into a
// folder of links to OLD's files, then again over its result, each result compared with NEW
// by the rules the installer's archive rebuild allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/make_patch/game_folder_scan.h"
#include "tools/make_patch/patch_plan.h"

namespace tools {

/// Installs the package in the file `package` into a copy of OLD, then once more over that result (a reinstall
/// answered Yes), and compares the folder with NEW after each run. Returns the first run's
/// differences, or else the second's, one line each after a line naming the run; empty when
/// the patch is good. Rules: files by name with letter case ignored, byte for byte; the archives that
/// plan.memberComparedArchives names, member by member by name (letter case ignored) and
/// decompressed content, in any order; "curver.txt" by the version it holds (the package's)
/// and the edition tag (OLD's, which the installer keeps). The installs run in `scratch`/game,
/// a folder of hard links to OLD's files (copies where a link cannot be made), which stays
/// for the scratch folder's owner to remove. `progress` is told the worker's progress through
/// the payload. Files and members are compared piece by piece, never held whole. Raises
/// PatchInputError naming the file or folder and the reason (a full disk as such) when that
/// folder cannot be made or the package cannot be read.
std::vector<std::string> verifyPatch(const GameFolder& oldGame, const GameFolder& newGame,
                                     const PatchPlan& plan, const std::filesystem::path& package,
                                     const std::filesystem::path& scratch,
                                     const std::function<void(std::uint32_t, std::uint32_t)>& progress);

/// The same comparison of an installed folder with NEW, without installing anything.
std::vector<std::string> compareWithNew(const std::filesystem::path& installed,
                                        const GameFolder& newGame, const PatchPlan& plan);

}  // namespace tools
