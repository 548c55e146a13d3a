// Comparing two game folders file by file and their ZIP archives member by member, with the
// installer's archive rules in mind: survivors are matched and renamed by their lower-cased
// names, and only stored or deflated old members can be copied.
#include "tools/make_patch/patch_plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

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
    checkPayloadSize(plan_.payloadSize);
    orderWholeFiles(plan_.payload.files);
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
      if (oldFile == old_.files.end() || (oldFile->second.size != newFile.size && !isArchiveName(key))) {
        checkContentSize(newFile.size, "NEW's file " + inQuotes(newFile.name));
        least += install::fileRecordSize(newFile.name, newFile.size);
      }
    }
    checkPayloadSize(least);
  }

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
      addWholeFile(newFile);
      plan_.changedFiles.push_back(newFile.name);
    }
  }

  void planArchive(const std::string& key, const GameFile& oldFile, const GameFile& newFile) {
    checkFileName(newFile.name, "NEW's archive");
    const OpenArchive oldArchive(oldFile, "OLD");
    const OpenArchive newArchive(newFile, "NEW");
    if (auto obstacle = memberPatchingObstacle(oldArchive, newArchive)) {
      shipWhole(newFile, *obstacle);
      return;
    }
    MemberChanges changes = memberChanges(oldArchive, newArchive, newFile.name);
    if (changes.obstacle) {
      shipWhole(newFile, *changes.obstacle);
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
    if (auto reason = wholeRouteReason(changes, newFile)) {
      shipWhole(newFile, *reason);
      return;
    }
    plan_.payloadSize += archiveRecordSize(changes.record);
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
    counts.packedByMembers =
        packedCost([&](const install::ByteSink& sink) { writeArchiveRecord(changes.record, sink); });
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
      throw PatchInputError(std::string("cannot price an archive's routes: ") + error.what());
    }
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

  void shipWhole(const GameFile& newFile, const std::string& reason) {
    addWholeFile(newFile);
    plan_.wholeArchives.push_back({newFile.name, reason});
  }

  const GameFolder& old_;
  const GameFolder& new_;
  const PlanOptions& options_;
  PatchPlan plan_;
  std::uint64_t done_ = 0;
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
