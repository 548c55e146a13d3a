// Comparing two game folders file by file and their ZIP archives member by member, with the
// installer's archive rules in mind: survivors are matched and renamed by their lower-cased
// names, and only stored or deflated old members can be copied. Each changed file and member
// is priced whole and as its difference from the old content.
#include "tools/make_patch/patch_plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

#include "package/difference_format.h"
#include "tools/files/file_chunks.h"
#include "tools/files/mapped_file.h"
#include "tools/make_patch/zip_reader.h"
#include "tools/packages/package_builder.h"

namespace tools {

namespace {

constexpr std::uint64_t FORMAT_LIMIT = 0xFFFFFFFFu;  // sizes in the payload are 32-bit

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

/// A small file's bytes: the version stamps.
std::string readWhole(const GameFile& file) {
  try {
    return std::string(MappedFile(file.path).bytes());
  } catch (const FileReadError& error) {
    throw PatchInputError(error.what());
  }
}

void checkCarriable(const std::string& name, const std::string& what) {
  if (name.empty()) throw PatchInputError(what + " has an empty name, which the payload cannot carry");
  if (name.find('\0') != std::string::npos) {
    std::string shown = name;
    for (char& c : shown) c = c == '\0' ? '?' : c;
    throw PatchInputError(what + " " + inQuotes(shown) +
                          " holds a 0x00 byte, which the payload cannot carry");
  }
}

bool hasHighBytes(const std::string& name) {
  for (unsigned char c : name) {
    if (c >= 0x80) return true;
  }
  return false;
}

/// A name the installer opens or deletes in the game folder: the Windows product hands it to
/// the system as ANSI code-page bytes and the Linux edition as UTF-8, so beyond ASCII the two
/// would reach different files.
void checkFileName(const std::string& name, const std::string& what) {
  checkCarriable(name, what);
  if (hasHighBytes(name)) {
    throw PatchInputError(what + " " + inQuotes(name) +
                          " has a name with bytes above 0x7F, which the Windows installer reads in"
                          " the player's code page and the Linux edition as UTF-8; rename it with"
                          " ASCII characters only");
  }
}

void checkContentSize(std::uint64_t size, const std::string& what) {
  if (size >= FORMAT_LIMIT) throw PatchInputError(what + " has 4 GiB or more; the payload cannot carry it");
}

std::uint32_t packageVersion(const GameFolder& newGame, const PlanOptions& options,
                             const install::VersionStamp& oldStamp) {
  std::uint32_t version;
  if (options.version) {
    version = *options.version;
  } else if (!newGame.versionStamp) {
    throw PatchInputError("NEW has no curver.txt: give the package version with --version N");
  } else {
    const auto parsed = install::parseStampedVersion(readWhole(*newGame.versionStamp));
    if (!parsed) {
      throw PatchInputError("NEW's " + newGame.versionStamp->name +
                            " does not start with a version number: fix it or give --version N");
    }
    version = static_cast<std::uint32_t>(parsed->version);
  }
  // The installer compares versions as signed numbers.
  const auto asInstalled = static_cast<std::int32_t>(version);
  if (asInstalled <= oldStamp.version && !options.allowNotNewer) {
    const bool maybeSwapped = !options.version && asInstalled < oldStamp.version;
    throw PatchInputError("the package version " + std::to_string(asInstalled) +
                          " is not newer than OLD's " + std::to_string(oldStamp.version) +
                          " (its curver.txt)" +
                          (maybeSwapped ? "; OLD is the newer one: are OLD and NEW swapped?" : "") +
                          "; give --allow-not-newer to make it anyway");
  }
  return version;
}

/// Raises the failure being handled as PatchInputError when it is a file that cannot be read,
/// with the system's reason; any other failure as it is.
[[noreturn]] void rethrowReadFailure() {
  try {
    throw;
  } catch (const FileReadError& error) {
    throw PatchInputError(error.what());
  }
}

/// Raises the failure being handled as PatchInputError: a damaged archive named with its
/// folder's label, a file that cannot be read as rethrowReadFailure does.
[[noreturn]] void rethrowAsInputError(const std::string& label, const std::string& archive) {
  try {
    throw;
  } catch (const ZipError& error) {
    throw PatchInputError(label + "'s archive " + inQuotes(archive) + " is damaged: " + error.what());
  } catch (...) {
    rethrowReadFailure();
  }
}

/// A file's bytes in pieces; failures as PatchInputError.
std::unique_ptr<ChunkReader> fileChunks(const GameFile& file) {
  return std::make_unique<GuardedChunkReader>([&] { return std::make_unique<FileChunkReader>(file.path); },
                                              rethrowReadFailure);
}

/// A whole file as the payload reads it when it is written: from where it lies, in pieces.
install::ContentSource fileContent(const GameFile& file, const std::string& label) {
  return {file.size, [file, label](const install::ByteSink& sink) {
            try {
              FileChunkReader reader(file.path);
              if (reader.fileSize() != file.size) {
                throw PatchInputError(label + "'s file " + inQuotes(file.name) + " changed while make_patch ran: it had " +
                                      std::to_string(file.size) + " bytes, now " + std::to_string(reader.fileSize()));
              }
              copyChunks(reader, sink);
            } catch (...) {
              rethrowReadFailure();
            }
          }};
}

/// One archive of each folder with its directory; its members are read from the file, piece
/// by piece, when asked.
struct OpenArchive {
  OpenArchive(const GameFile& file, const std::string& label) : path(file.path), name(file.name), label(label) {
    try {
      directory = readZipDirectoryFile(file.path);
    } catch (...) {
      rethrowAsInputError(label, name);
    }
  }
  /// The member's content in pieces; failures as PatchInputError.
  std::unique_ptr<ChunkReader> content(const ZipMember& member) const {
    return std::make_unique<GuardedChunkReader>(
        [&] { return std::make_unique<MemberContentReader>(path, directory.base, member); },
        [this] { rethrowAsInputError(label, name); });
  }
  /// The member's stored bytes in pieces; failures as PatchInputError.
  std::unique_ptr<ChunkReader> stored(const ZipMember& member) const {
    return std::make_unique<GuardedChunkReader>(
        [&] {
          const StoredRange range = storedRange(path, directory.base, member);
          return std::make_unique<FileChunkReader>(path, range.offset, range.size);
        },
        [this] { rethrowAsInputError(label, name); });
  }
  /// The member's content as the payload reads it when it is written.
  install::ContentSource source(const ZipMember& member) const {
    return {member.size, [path = path, base = directory.base, member, label = label, name = name](const install::ByteSink& sink) {
              try {
                MemberContentReader reader(path, base, member);
                copyChunks(reader, sink);
              } catch (...) {
                rethrowAsInputError(label, name);
              }
            }};
  }

  std::filesystem::path path;
  std::string name;
  std::string label;
  ZipDirectory directory;
};

/// Why the installer's rebuild cannot start from these two archives, or nothing.
std::optional<std::string> memberPatchingObstacle(const OpenArchive& oldArchive, const OpenArchive& newArchive) {
  if (oldArchive.directory.zip64) return std::string("the old archive uses Zip64 records");
  for (const ZipMember& member : oldArchive.directory.members) {
    if (member.encrypted()) return "old member " + inQuotes(member.name) + " is encrypted";
    if (member.method != ZIP_STORED && member.method != ZIP_DEFLATED) {
      return "old member " + inQuotes(member.name) + " is compressed with " +
             compressionMethodName(member.method) + "; the installer copies stored and deflated members only";
    }
  }
  for (const ZipMember& member : newArchive.directory.members) {
    if (member.encrypted()) return "new member " + inQuotes(member.name) + " is encrypted";
    if (!member.readable()) {
      return "new member " + inQuotes(member.name) + " is compressed with " +
             compressionMethodName(member.method) + ", which this tool does not decompress";
    }
  }
  for (const auto* archive : {&oldArchive, &newArchive}) {
    std::map<std::string, const ZipMember*> seen;
    for (const ZipMember& member : archive->directory.members) {
      const auto [other, added] = seen.emplace(lowerCaseName(member.name), &member);
      if (!added) {
        return std::string(archive == &oldArchive ? "the old" : "the new") + " archive holds both " +
               inQuotes(other->second->name) + " and " + inQuotes(member.name) +
               ", one name once lower-cased";
      }
    }
  }
  return std::nullopt;
}

/// Like content together, as the encoder's dictionary prefers, in an order the author can
/// predict: plain files grouped by extension, then by name (letter case ignored), and the
/// archives shipped whole, already deflated, last by name.
void orderWholeFiles(std::vector<install::SourcedFile>& files) {
  auto sortKey = [](const install::SourcedFile& file) {
    const std::string name = lowerCaseName(file.name);
    const std::size_t dot = name.find_last_of(".\\");
    const std::string extension = dot != std::string::npos && name[dot] == '.' ? name.substr(dot) : "";
    return std::make_tuple(isArchiveName(name), extension, name);
  };
  std::stable_sort(files.begin(), files.end(),
                   [&](const install::SourcedFile& a, const install::SourcedFile& b) { return sortKey(a) < sortKey(b); });
}

class Planner {
 public:
  Planner(const GameFolder& oldGame, const GameFolder& newGame, const PlanOptions& options)
      : old_(oldGame), new_(newGame), options_(options) {}

  PatchPlan run() {
    if (old_.versionStamp) plan_.oldStamp = install::parseVersionStamp(readWhole(*old_.versionStamp));
    plan_.payload.version = packageVersion(new_, options_, plan_.oldStamp);
    if (options_.differences != DifferenceChoice::never) makeDifferenceFolder();
    plan_.payloadSize = 4 + 3;  // the version and the three section ends
    checkLeastPayload();

    for (const auto& [key, newFile] : new_.files) {
      const auto oldFile = old_.files.find(key);
      if (oldFile == old_.files.end()) {
        addWholeFile(newFile);
        plan_.addedFiles.push_back(newFile.name);
        report(newFile.size);
      } else {
        compare(key, oldFile->second, newFile);
        report(newFile.size + oldFile->second.size);
      }
    }
    for (const auto& [key, oldFile] : old_.files) {
      if (new_.files.count(key) == 0) {
        checkFileName(oldFile.name, "OLD's file");
        plan_.payload.deletedFiles.push_back(oldFile.name);
        plan_.deletedFiles.push_back(oldFile.name);
        plan_.payloadSize += oldFile.name.size() + 1;
      }
    }
    orderWholeFiles(plan_.payload.files);
    layOutDifferences();
    checkPayloadSize(plan_.payloadSize);
    return std::move(plan_);
  }

 private:
  static void checkPayloadSize(std::uint64_t size) {
    if (size > FORMAT_LIMIT) {
      throw PatchInputError("the payload would have " + std::to_string(size) +
                            " bytes; the package format carries less than 4 GiB");
    }
  }

  /// Refuses a payload that the files known to go into it already make too large, before
  /// anything is read.
  void checkLeastPayload() const {
    std::uint64_t least = plan_.payloadSize;
    for (const auto& [key, newFile] : new_.files) {
      const auto oldFile = old_.files.find(key);
      if (oldFile == old_.files.end() ||
          (oldFile->second.size != newFile.size && !isArchiveName(key) &&
           !differenceFits(oldFile->second.size, newFile.size))) {
        checkContentSize(newFile.size, "NEW's file " + inQuotes(newFile.name));
        least += install::fileRecordSize(newFile.name, newFile.size);
      }
    }
    checkPayloadSize(least);
  }

  void makeDifferenceFolder() const {
    std::error_code error;
    std::filesystem::create_directories(options_.differenceFolder, error);
    if (error) throw PatchInputError("cannot make the folder " + options_.differenceFolder.string() + ": " + error.message());
  }

  /// A payload that carries a difference is laid out with differences, for OLD's version; one
  /// that carries none keeps the layout that every installer reads.
  void layOutDifferences() {
    bool any = !plan_.payload.fileDifferences.empty();
    for (const install::SourcedArchive& archive : plan_.payload.archives) any = any || !archive.memberDifferences.empty();
    plan_.payload.withDifferences = any;
    plan_.payload.sourceVersion = any ? static_cast<std::uint32_t>(plan_.oldStamp.version) : 0;
    plan_.payloadSize = install::payloadSize(plan_.payload);
  }

  /// True when a changed file of these sizes may go as a difference.
  bool differenceFits(std::uint64_t oldSize, std::uint64_t newSize) const {
    return options_.differences != DifferenceChoice::never && oldSize + newSize <= DIFFERENCE_MEMORY_BOUND;
  }

  /// A new file in the difference folder.
  std::filesystem::path nextDifferenceFile() { return options_.differenceFolder / std::to_string(++differencesMade_); }

  void report(std::uint64_t bytes) {
    done_ += bytes;
    if (options_.progress) options_.progress(done_);
  }

  void addWholeFile(const GameFile& file) {
    checkFileName(file.name, "NEW's file");
    checkContentSize(file.size, "NEW's file " + inQuotes(file.name));
    plan_.payloadSize += install::fileRecordSize(file.name, file.size);
    checkPayloadSize(plan_.payloadSize);
    plan_.payload.files.push_back({file.name, fileContent(file, "NEW")});
  }

  void compare(const std::string& key, const GameFile& oldFile, const GameFile& newFile) {
    if (oldFile.size == newFile.size && sameChunks(*fileChunks(oldFile), *fileChunks(newFile))) return;
    if (isArchiveName(key)) {
      planArchive(key, oldFile, newFile);
    } else {
      addChangedFile(oldFile, newFile);
      plan_.changedFiles.push_back(newFile.name);
    }
  }

  /// A file in both folders with other content: whole, or as its difference from OLD's copy
  /// when the options and the prices choose that.
  void addChangedFile(const GameFile& oldFile, const GameFile& newFile) {
    if (options_.differences == DifferenceChoice::never) {
      addWholeFile(newFile);
      return;
    }
    checkFileName(newFile.name, "NEW's file");
    ContentRoute route;
    route.name = newFile.name;
    if (!differenceFits(oldFile.size, newFile.size)) {
      route.whyWhole = "too large for a difference: " + std::to_string(oldFile.size + newFile.size) +
                       " bytes old and new, make_patch makes differences of up to " +
                       std::to_string(DIFFERENCE_MEMORY_BOUND >> 20) + " MiB together";
      plan_.contentRoutes.push_back(route);
      addWholeFile(newFile);
      return;
    }
    install::SourcedDifference difference = fileDifference(oldFile, newFile);
    const install::SourcedFile whole{newFile.name, fileContent(newFile, "NEW")};
    route.packedWhole = packedCost([&](const install::ByteSink& sink) { writeFileRecord(whole, sink); });
    route.packedDifference = packedCost([&](const install::ByteSink& sink) { writeDifferenceRecord(difference, sink); });
    route.asDifference = takesDifference(options_.differences, route);
    plan_.contentRoutes.push_back(route);
    if (!route.asDifference) {
      addWholeFile(newFile);
      return;
    }
    plan_.payloadSize += install::differenceRecordSize(difference.name, difference.difference.size);
    checkPayloadSize(plan_.payloadSize);
    plan_.payload.fileDifferences.push_back(std::move(difference));
  }

  /// The difference from OLD's file to NEW's, both mapped while it is made.
  install::SourcedDifference fileDifference(const GameFile& oldFile, const GameFile& newFile) {
    try {
      const MappedFile source(oldFile.path), result(newFile.path);
      return keptDifference(newFile.name, source.bytes(), result.bytes(), nextDifferenceFile());
    } catch (const FileReadError& error) {
      throw PatchInputError(error.what());
    }
  }

  void planArchive(const std::string& key, const GameFile& oldFile, const GameFile& newFile) {
    checkFileName(newFile.name, "NEW's archive");
    const OpenArchive oldArchive(oldFile, "OLD");
    const OpenArchive newArchive(newFile, "NEW");
    if (auto obstacle = memberPatchingObstacle(oldArchive, newArchive)) {
      shipWhole(oldFile, newFile, *obstacle);
      return;
    }
    MemberChanges changes = memberChanges(oldArchive, newArchive, newFile.name);
    if (changes.obstacle) {
      shipWhole(oldFile, newFile, *changes.obstacle);
      return;
    }
    if (changes.record.members.empty() && changes.record.deletedMembers.empty()) {
      plan_.archivesEqualByMembers.push_back(newFile.name);
      plan_.memberComparedArchives.insert(key);
      return;
    }
    for (const install::SourcedMember& member : changes.record.members) {
      checkContentSize(member.content.size, newFile.name + ": member " + inQuotes(member.name));
    }
    std::vector<ContentRoute> memberRoutes = routeChangedMembers(changes, oldArchive, newArchive);
    if (auto reason = wholeRouteReason(changes, newFile)) {
      shipWhole(oldFile, newFile, *reason);
      return;
    }
    for (ContentRoute& route : memberRoutes) plan_.contentRoutes.push_back(std::move(route));
    plan_.payloadSize += archiveRecordSize(changes.record, !changes.record.memberDifferences.empty());
    checkPayloadSize(plan_.payloadSize);
    plan_.payload.archives.push_back(std::move(changes.record));
    plan_.patchedArchives.push_back(changes.counts);
    plan_.memberComparedArchives.insert(key);
  }

  /// An archive's members compared by lower-cased name: the record that patches OLD's archive
  /// into NEW's, its counts, and what keeps it from being patched member by member.
  struct MemberChanges {
    install::SourcedArchive record;
    ArchiveChanges counts;
    std::optional<std::string> obstacle;
    /// Each changed member's old and new entry, in the order of the record's members.
    std::vector<std::pair<const ZipMember*, const ZipMember*>> changedPairs = {};
  };

  static MemberChanges memberChanges(const OpenArchive& oldArchive, const OpenArchive& newArchive,
                                     const std::string& archiveName) {
    MemberChanges changes{{archiveName, {}, {}}, {archiveName}, std::nullopt};
    std::map<std::string, const ZipMember*> oldMembers;
    for (const ZipMember& member : oldArchive.directory.members) {
      oldMembers.emplace(lowerCaseName(member.name), &member);
    }
    for (const ZipMember& member : newArchive.directory.members) {
      const std::string memberKey = lowerCaseName(member.name);
      const auto old = oldMembers.find(memberKey);
      if (old == oldMembers.end()) {
        // Carried lower-cased, as the installer names every member it copies: a reinstall then
        // replaces the member instead of keeping a copy beside it.
        if (hasHighBytes(member.name)) changes.obstacle = highBytesObstacle(member);
        checkCarriable(memberKey, archiveName + ": new member");
        changes.record.members.push_back({memberKey, newArchive.source(member)});
        ++changes.counts.added;
        continue;
      }
      const ZipMember& oldMember = *old->second;
      oldMembers.erase(old);
      if (sameContent(oldArchive, oldMember, newArchive, member)) {
        ++changes.counts.copied;
        continue;
      }
      // The installer matches a replacement only against the old name lower-cased.
      if (hasHighBytes(oldMember.name)) changes.obstacle = highBytesObstacle(oldMember);
      checkCarriable(memberKey, archiveName + ": member");
      changes.record.members.push_back({memberKey, newArchive.source(member)});
      changes.changedPairs.emplace_back(&oldMember, &member);
      ++changes.counts.changed;
    }
    for (const ZipMember& oldMember : oldArchive.directory.members) {
      const std::string memberKey = lowerCaseName(oldMember.name);
      if (oldMembers.count(memberKey) == 0) continue;
      if (hasHighBytes(oldMember.name)) changes.obstacle = highBytesObstacle(oldMember);
      checkCarriable(memberKey, archiveName + ": deleted member");
      changes.record.deletedMembers.push_back(memberKey);
      ++changes.counts.deleted;
    }
    return changes;
  }

  /// Prices both routes into `changes.counts`, and says why the archive goes whole when the
  /// options or the prices choose that. Each route is priced by what it adds to the package:
  /// archives are deflated already and barely shrink, while member contents go in uncompressed
  /// and shrink under LZMA. Both are read from NEW into the encoder piece by piece.
  std::optional<std::string> wholeRouteReason(MemberChanges& changes, const GameFile& newFile) const {
    ArchiveChanges& counts = changes.counts;
    const bool withDifferences = !changes.record.memberDifferences.empty();
    counts.packedByMembers = packedCost(
        [&](const install::ByteSink& sink) { writeArchiveRecord(changes.record, sink, withDifferences); });
    const install::SourcedFile whole{newFile.name, fileContent(newFile, "NEW")};
    counts.packedWhole = packedCost([&](const install::ByteSink& sink) { writeFileRecord(whole, sink); });
    const std::string figures = std::to_string(counts.packedWhole) + " bytes whole, " +
                                std::to_string(counts.packedByMembers) + " by members";
    if (options_.archiveRoute == ArchiveRoute::whole) return "--archive-route whole asks so (packed: " + figures + ")";
    if (options_.archiveRoute == ArchiveRoute::cheaper && counts.packedWhole < counts.packedByMembers) {
      return "it packs smaller whole (" + figures + ")";
    }
    return std::nullopt;
  }

  static std::uint64_t packedCost(const PayloadWriter& record) {
    try {
      return packedSize(record);
    } catch (const PackageBuildError& error) {
      throw PatchInputError(std::string("cannot price a content's routes: ") + error.what());
    }
  }

  /// Weighs each changed member whole against its difference from the old member, both
  /// inflated into memory up to MEMBER_DIFFERENCE_LIMIT, and moves those that go as
  /// differences from the record's members to its member differences. Returns the routes.
  std::vector<ContentRoute> routeChangedMembers(MemberChanges& changes, const OpenArchive& oldArchive,
                                                const OpenArchive& newArchive) {
    std::vector<ContentRoute> routes;
    if (options_.differences == DifferenceChoice::never) return routes;
    install::SourcedArchive& record = changes.record;
    std::vector<install::SourcedMember> kept;
    auto pair = changes.changedPairs.begin();
    for (install::SourcedMember& member : record.members) {
      if (pair == changes.changedPairs.end() || lowerCaseName(pair->second->name) != member.name) {
        kept.push_back(std::move(member));  // an added member
        continue;
      }
      const auto [oldMember, newMember] = *pair++;
      ContentRoute route;
      route.archive = record.name;
      route.name = member.name;
      if (oldMember->size > install::MEMBER_DIFFERENCE_LIMIT || newMember->size > install::MEMBER_DIFFERENCE_LIMIT) {
        route.whyWhole = "larger than the " + std::to_string(install::MEMBER_DIFFERENCE_LIMIT >> 20) +
                         " MiB that a member difference may have, old or new";
      } else {
        install::SourcedDifference difference{member.name, {}, {}};
        {
          const std::string source = wholeContent(*oldArchive.content(*oldMember));
          const std::string result = wholeContent(*newArchive.content(*newMember));
          difference = keptDifference(member.name, source, result, nextDifferenceFile());
        }
        const install::SourcedFile whole{member.name, member.content};
        route.packedWhole = packedCost([&](const install::ByteSink& sink) { writeFileRecord(whole, sink); });
        route.packedDifference =
            packedCost([&](const install::ByteSink& sink) { writeDifferenceRecord(difference, sink); });
        route.asDifference = takesDifference(options_.differences, route);
        if (route.asDifference) record.memberDifferences.push_back(std::move(difference));
      }
      if (!route.asDifference) kept.push_back(std::move(member));
      routes.push_back(std::move(route));
    }
    record.members = std::move(kept);
    return routes;
  }

  /// A member's content, read whole from its pieces.
  static std::string wholeContent(ChunkReader& reader) {
    std::string content;
    copyChunks(reader, [&](std::string_view piece) { content.append(piece); });
    return content;
  }

  static std::string highBytesObstacle(const ZipMember& member) {
    return "member " + inQuotes(member.name) +
           " has a name with bytes above 0x7F, which the installer lower-cases by the system's"
           " code page";
  }

  /// True when both members hold the same content: the same stored bytes, or else the same
  /// size and CRC-32 and the same bytes decompressed, compared piece by piece.
  static bool sameContent(const OpenArchive& oldArchive, const ZipMember& oldMember,
                          const OpenArchive& newArchive, const ZipMember& newMember) {
    if (oldMember.crc == newMember.crc && oldMember.size == newMember.size &&
        oldMember.method == newMember.method && oldMember.compressedSize == newMember.compressedSize &&
        sameChunks(*oldArchive.stored(oldMember), *newArchive.stored(newMember))) {
      return true;
    }
    // A damaged NEW member carried for a difference is named when its route is priced.
    if (oldMember.size != newMember.size || oldMember.crc != newMember.crc) return false;
    return sameChunks(*oldArchive.content(oldMember), *newArchive.content(newMember));
  }

  /// The archive goes as a file, whole or as its difference from OLD's archive.
  void shipWhole(const GameFile& oldFile, const GameFile& newFile, const std::string& reason) {
    addChangedFile(oldFile, newFile);
    plan_.wholeArchives.push_back({newFile.name, reason});
  }

  const GameFolder& old_;
  const GameFolder& new_;
  const PlanOptions& options_;
  PatchPlan plan_;
  std::uint64_t done_ = 0;
  std::uint64_t differencesMade_ = 0;
};

}  // namespace

bool isArchiveName(const std::string& name) {
  return name.size() >= 4 && lowerCaseName(name.substr(name.size() - 4)) == ".zip";
}

std::uint64_t comparisonWork(const GameFolder& oldGame, const GameFolder& newGame) {
  std::uint64_t total = 0;
  for (const auto& [key, file] : newGame.files) {
    total += file.size;
    const auto old = oldGame.files.find(key);
    if (old != oldGame.files.end()) total += old->second.size;
  }
  return total;
}

PatchPlan planPatch(const GameFolder& oldGame, const GameFolder& newGame, const PlanOptions& options) {
  return Planner(oldGame, newGame, options).run();
}

}  // namespace tools
