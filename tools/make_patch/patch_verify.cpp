// Installing into a folder of links to OLD's files and comparing the outcome with NEW.
#include "tools/make_patch/patch_verify.h"

#include <map>

#include "apply/version_stamp.h"
#include "tools/files/author_path.h"
#include "tools/files/file_chunks.h"
#include "tools/files/folder_listing.h"
#include "tools/files/mapped_file.h"
#include "tools/make_patch/scratch_folder.h"
#include "tools/make_patch/worker_run.h"
#include "tools/make_patch/zip_reader.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

bool endsWithStagingSuffix(const fs::path& file) {
  const std::string name = lowerCaseName(file.filename().string());
  const std::string suffix = ".updtmp";
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Links or copies each entry of OLD's `from` into `to`, folders walked in turn. The system is
/// handed the long form of each path, so that folders deeper than 260 characters work on Windows.
void linkOrCopyFolder(const fs::path& from, const fs::path& to) {
  const FolderListing listing = listFolder(from);
  for (const FolderEntry& entry : listing.entries) {
    const fs::path copy = to / entry.path.filename();
    std::error_code error;
    // The scan of OLD left links to folders out; so does its copy.
    if (entry.kind == FolderEntry::Kind::linkToFolder) continue;
    if (entry.kind == FolderEntry::Kind::folder) {
      fs::create_directory(longPathForm(copy), error);
      if (error) throw PatchInputError(writeFailure(copy, error));
      linkOrCopyFolder(entry.path, copy);
      continue;
    }
    // A hard link: link() on Linux, CreateHardLinkW on Windows.
    if (!endsWithStagingSuffix(copy)) {
      fs::create_hard_link(longPathForm(entry.path), longPathForm(copy), error);
      if (!error) continue;
    }
    fs::copy_file(longPathForm(entry.path), longPathForm(copy), error);
    if (error == std::errc::no_space_on_device) throw PatchInputError(writeFailure(copy, error));
    if (error) {
      throw PatchInputError("cannot copy OLD's " + entry.path.string() + " into " + to.string() + ": " +
                            error.message());
    }
  }
  if (!listing.failure.empty()) throw PatchInputError("cannot list OLD's " + from.string() + ": " + listing.failure);
}

/// OLD as the installer may change it, at the cost of a link per file: the installer writes
/// new files beside their targets and renames them over, so OLD's own files are never written
/// through a link. A file it would open for writing in place (a name ending in the staging
/// suffix) is copied, as is any file that cannot be linked (another file system, a link limit).
void linkOrCopyTree(const GameFolder& oldGame, const fs::path& target) {
  std::error_code error;
  fs::create_directory(longPathForm(target), error);
  if (error) throw PatchInputError(writeFailure(target, error));
  linkOrCopyFolder(oldGame.root, target);
}

/// Raised for a member or file that cannot be read during the comparison: one difference.
struct UnreadableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// An archive's members by lower-cased name; their contents are read when compared.
struct ArchiveMembers {
  fs::path path;
  std::string label;  ///< "installed NAME", "NEW's NAME"
  ZipDirectory directory;
  std::map<std::string, const ZipMember*> byName;

  /// Reads the directory; problems go to `differences`.
  ArchiveMembers(const fs::path& archive, const std::string& archiveLabel, std::vector<std::string>& differences)
      : path(archive), label(archiveLabel) {
    try {
      directory = readZipDirectoryFile(path);
    } catch (const std::exception& error) {
      differences.push_back(label + ": cannot be read: " + error.what());
      return;
    }
    for (const ZipMember& member : directory.members) {
      const auto [at, added] = byName.emplace(lowerCaseName(member.name), &member);
      if (!added) differences.push_back(label + ": two members named " + inQuotes(at->first));
    }
  }
  ArchiveMembers(const ArchiveMembers&) = delete;
  ArchiveMembers& operator=(const ArchiveMembers&) = delete;

  /// The member's content in pieces; a failure to read it raises UnreadableError naming it.
  std::unique_ptr<ChunkReader> content(const ZipMember& member) const {
    const auto unreadable = [this] {
      try {
        throw;
      } catch (const std::exception& error) {
        throw UnreadableError(label + ": cannot be read: " + error.what());
      }
    };
    return std::make_unique<GuardedChunkReader>(
        [&] { return std::make_unique<MemberContentReader>(path, directory.base, member); }, unreadable);
  }
};

void compareMembers(const GameFile& installed, const GameFile& expected,
                    std::vector<std::string>& differences) {
  const ArchiveMembers got(installed.path, "installed " + expected.name, differences);
  const ArchiveMembers want(expected.path, "NEW's " + expected.name, differences);
  for (const auto& [name, member] : want.byName) {
    const auto at = got.byName.find(name);
    if (at == got.byName.end()) {
      differences.push_back(expected.name + ": member " + inQuotes(name) + " is missing");
      continue;
    }
    try {
      if (!sameChunks(*got.content(*at->second), *want.content(*member))) {
        differences.push_back(expected.name + ": member " + inQuotes(name) + " differs");
      }
    } catch (const UnreadableError& error) {
      differences.push_back(error.what());
    }
  }
  for (const auto& [name, member] : got.byName) {
    if (want.byName.count(name) == 0) {
      differences.push_back(expected.name + ": member " + inQuotes(name) + " is left over");
    }
  }
}

bool sameBytes(const GameFile& a, const GameFile& b, std::vector<std::string>& differences) {
  if (a.size != b.size) return false;
  try {
    FileChunkReader first(a.path), second(b.path);
    return sameChunks(first, second);
  } catch (const FileReadError& error) {
    differences.push_back(error.what());
    return false;
  }
}

void compareVersionStamp(const GameFolder& installed, const PatchPlan& plan,
                         std::vector<std::string>& differences) {
  if (!installed.versionStamp) {
    differences.push_back("curver.txt is missing");
    return;
  }
  std::string text;
  try {
    text = std::string(MappedFile(installed.versionStamp->path).bytes());
  } catch (const FileReadError& error) {
    differences.push_back(error.what());
    return;
  }
  const install::VersionStamp stamp = install::parseVersionStamp(text);
  const auto version = static_cast<std::int32_t>(plan.payload.version);
  if (stamp.version != version || stamp.editionTag != plan.oldStamp.editionTag) {
    differences.push_back("curver.txt holds version " + std::to_string(stamp.version) + " tag " +
                          inQuotes(stamp.editionTag) + ", expected " + std::to_string(version) +
                          " tag " + inQuotes(plan.oldStamp.editionTag));
  }
}

std::vector<std::string> installAndCompare(const fs::path& package, const fs::path& game,
                                           const GameFolder& newGame, const PatchPlan& plan,
                                           const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
  WorkerRun run;
  try {
    run = runInstallerWorker(package, game, progress);
  } catch (const FileReadError& error) {
    throw PatchInputError(error.what());
  }
  if (!run.installed) {
    std::vector<std::string> differences;
    for (const std::string& text : run.errors) differences.push_back("the installer stopped: " + text);
    if (differences.empty()) differences.push_back("the installer stopped without a message");
    return differences;
  }
  return compareWithNew(game, newGame, plan);
}

}  // namespace

std::vector<std::string> compareWithNew(const fs::path& installedRoot, const GameFolder& newGame,
                                        const PatchPlan& plan) {
  std::vector<std::string> differences;
  GameFolder installed;
  try {
    installed = scanGameFolder(installedRoot, "the installed copy");
  } catch (const PatchInputError& error) {
    return {error.what()};
  }
  for (const auto& [key, expected] : newGame.files) {
    const auto got = installed.files.find(key);
    if (got == installed.files.end()) {
      differences.push_back("missing: " + expected.name);
    } else if (!sameBytes(got->second, expected, differences)) {
      if (plan.memberComparedArchives.count(key)) {
        compareMembers(got->second, expected, differences);
      } else {
        differences.push_back("differs: " + expected.name);
      }
    }
  }
  for (const auto& [key, file] : installed.files) {
    if (newGame.files.count(key) == 0) differences.push_back("left over: " + file.name);
  }
  compareVersionStamp(installed, plan, differences);
  return differences;
}

std::vector<std::string> verifyPatch(const GameFolder& oldGame, const GameFolder& newGame,
                                     const PatchPlan& plan, const std::filesystem::path& package,
                                     const std::filesystem::path& scratch,
                                     const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
  const fs::path copy = scratch / "game";
  linkOrCopyTree(oldGame, copy);

  // A player may run the installer again over its own result (the reinstall question answered
  // Yes): that must give NEW as well, not a second copy of what the first run wrote.
  for (const char* run : {"installing into a copy of OLD", "installing again over that result"}) {
    std::vector<std::string> differences = installAndCompare(package, copy, newGame, plan, progress);
    if (!differences.empty()) {
      differences.insert(differences.begin(), std::string(run) + ":");
      return differences;
    }
  }
  return {};
}

}  // namespace tools
