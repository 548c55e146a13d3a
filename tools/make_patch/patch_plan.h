// What a patch from one game folder to another must carry: the files added, the files changed
// (whole, or as the difference from the old copy), the ZIP archives patched member by member
// (their changed members whole or as differences) or shipped whole where the installer's
// rebuild cannot reproduce them, and the deletions, with the package version.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "apply/version_stamp.h"
#include "package/payload_write.h"
#include "tools/make_patch/content_differences.h"
#include "tools/make_patch/game_folder_scan.h"

namespace tools {

/// An archive in both folders, patched member by member.
struct ArchiveChanges {
  std::string name;
  std::size_t added = 0;    ///< members new in NEW
  std::size_t changed = 0;  ///< members whose decompressed content differs
  std::size_t deleted = 0;  ///< members missing from NEW
  std::size_t copied = 0;   ///< members left for the installer to copy raw
  std::uint64_t packedByMembers = 0;  ///< LZMA bytes of its record in the package
  std::uint64_t packedWhole = 0;      ///< LZMA bytes the whole archive would take instead
};

/// An archive in both folders that the payload carries as a whole file instead.
struct WholeArchive {
  std::string name;
  std::string reason;
};

struct PatchPlan {
  /// Names and where each content lies in NEW (a file, an archive member), read only when the
  /// payload is written.
  install::SourcedPayload payload;
  std::uint64_t payloadSize = 0;
  std::vector<std::string> addedFiles, changedFiles, deletedFiles;  ///< names as in the payload
  std::vector<ArchiveChanges> patchedArchives;
  std::vector<WholeArchive> wholeArchives;
  /// Archives whose bytes differ while their members do not (order, dates, letter case,
  /// comments): left as they are.
  std::vector<std::string> archivesEqualByMembers;
  /// OLD's version stamp as the installer reads it.
  install::VersionStamp oldStamp;
  /// Lower-cased names of the archives whose installed result matches NEW member by member,
  /// not byte for byte.
  std::set<std::string> memberComparedArchives;
  /// Each changed file and changed member whose route between whole and difference was
  /// weighed, in payload order of discovery.
  std::vector<ContentRoute> contentRoutes;
};

/// How an archive in both folders that the installer could rebuild is carried: by the route
/// that costs fewer bytes in the package, or the one the author forces.
enum class ArchiveRoute { cheaper, members, whole };

struct PlanOptions {
  /// The package version; when absent it is read from NEW's "curver.txt".
  std::optional<std::uint32_t> version;
  /// Makes a package whose version is not newer than OLD's.
  bool allowNotNewer = false;
  ArchiveRoute archiveRoute = ArchiveRoute::cheaper;
  DifferenceChoice differences = DifferenceChoice::cheaper;
  /// Where the differences made are kept as files while make_patch runs (created when
  /// missing); unused with DifferenceChoice::never.
  std::filesystem::path differenceFolder;
  /// Told the bytes compared so far, after each file; the total is comparisonWork().
  std::function<void(std::uint64_t done)> progress;
};

/// The amount of work planPatch reports through its progress callback.
std::uint64_t comparisonWork(const GameFolder& oldGame, const GameFolder& newGame);

/// The patch from `oldGame` to `newGame`, comparing contents piece by piece and holding none.
/// Raises PatchInputError when there is no usable version (none given, none in NEW, or not
/// newer than OLD's unless allowed), a file cannot be read, an archive in both folders is
/// damaged (or a member it carries, found when its route is priced), a file name that the
/// payload would carry (a whole file, a patched archive, a deletion) has a byte above 0x7F, a
/// name that it would carry is empty or holds a 0x00 byte, or a content or the whole payload
/// reaches 4 GiB, or a difference cannot be written to the difference folder.
/// The payload is laid out with differences (its source version OLD's) exactly when it
/// carries one.
/// Member names are carried lower-cased, as the installer names the members it copies; an
/// archive whose carried member names have bytes above 0x7F is shipped whole.
PatchPlan planPatch(const GameFolder& oldGame, const GameFolder& newGame, const PlanOptions& options);

/// True for names the tool treats as ZIP archives: ending in ".zip" in any letter case.
bool isArchiveName(const std::string& name);

}  // namespace tools
