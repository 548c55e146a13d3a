// make_patch: the patch author's main command. Compares the old and the new game folder,
// writes the manifest, the package, and both installers carrying it, after proving with the
// installer's own worker that the package turns a copy of OLD into NEW.
//   make_patch [options] OLD NEW
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>

#include "package/package_check.h"
#include "tools/attaching/code_signing.h"
#include "tools/attaching/pe_resources.h"
#include "tools/attaching/pe_version.h"
#include "tools/attaching/resource_attacher.h"
#include "tools/files/author_path.h"
#include "tools/files/command_arguments.h"
#include "tools/files/folder_listing.h"
#include "tools/make_patch/game_folder_scan.h"
#include "tools/make_patch/package_limits.h"
#include "tools/make_patch/patch_outputs.h"
#include "tools/make_patch/patch_plan.h"
#include "tools/make_patch/patch_verify.h"
#include "tools/make_patch/progress_bar.h"
#include "tools/make_patch/scratch_folder.h"
#include "tools/packages/package_builder.h"
#include "tools/packages/payload_manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace tools;

constexpr char USAGE[] =
    "usage: make_patch [options] OLD NEW\n"
    "  Makes the patch that turns the game folder OLD into NEW: the manifest with its sources,\n"
    "  the package, and the Linux and Windows installers carrying it, in the output folder.\n"
    "  -o, --output FOLDER       output folder (default: patch)\n"
    "  --version N               package version (default: the number in NEW's curver.txt)\n"
    "  --allow-not-newer         make it although the version is not newer than OLD's\n"
    "  --archive-route ROUTE     how archives in both folders are carried: cheaper (the one that\n"
    "                            packs smaller, the default), members, or whole\n"
    "  --differences WHEN        when a changed file or member travels as its difference from\n"
    "                            OLD's copy: cheaper (when it packs smaller than whole, the\n"
    "                            default), always (wherever one can be made), or never\n"
    "  --no-differences          the same as --differences never: a package that every\n"
    "                            installer reads, changed contents whole\n"
    "  --allow-empty             make it although NEW's files equal OLD's (a version change only)\n"
    "  --no-verify               skip installing into a copy of OLD and comparing with NEW\n"
    "  --linux-installer FILE    the Linux edition to carry the package\n"
    "                            (default: bin/patch_installer of this tool's build)\n"
    "  --windows-installer FILE  a built patch_installer.exe to carry the package\n"
    "                            (default: build/win32/patch_installer.exe beside this build)\n"
    "  --copyright TEXT          the Windows installer's copyright line in its file properties\n"
    "  --game-version TEXT       the game's version as players know it (1.5), the Windows\n"
    "                            installer's product version (default: the package version)\n";
constexpr const char* SIGNING_HELP = SIGNING_USAGE;

struct Options {
  fs::path oldRoot, newRoot, output = "patch";
  std::optional<std::uint32_t> version;
  bool allowNotNewer = false;
  bool allowEmpty = false;
  ArchiveRoute archiveRoute = ArchiveRoute::cheaper;
  DifferenceChoice differences = DifferenceChoice::cheaper;
  bool verify = true;
  std::optional<fs::path> linuxInstaller, windowsInstaller;
  VersionTexts versionTexts;  ///< for the Windows installer's file properties
  SigningOptions signing;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint32_t parseVersion(const std::string& text) {
  const std::optional<std::uint32_t> version = parsePackageVersion(text);
  if (!version) throw UsageError("--version takes a 32-bit number, not \"" + text + "\"");
  return *version;
}

ArchiveRoute parseRoute(const std::string& text) {
  if (text == "cheaper") return ArchiveRoute::cheaper;
  if (text == "members") return ArchiveRoute::members;
  if (text == "whole") return ArchiveRoute::whole;
  throw UsageError("--archive-route takes cheaper, members or whole, not \"" + text + "\"");
}

DifferenceChoice parseDifferenceChoice(const std::string& text) {
  if (text == "cheaper") return DifferenceChoice::cheaper;
  if (text == "always") return DifferenceChoice::always;
  if (text == "never") return DifferenceChoice::never;
  throw UsageError("--differences takes cheaper, always or never, not \"" + text + "\"");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-o" || arg == "--output") {
      options.output = authorPath(value());
    } else if (arg == "--version") {
      options.version = parseVersion(value());
    } else if (arg == "--allow-not-newer") {
      options.allowNotNewer = true;
    } else if (arg == "--archive-route") {
      options.archiveRoute = parseRoute(value());
    } else if (arg == "--differences") {
      options.differences = parseDifferenceChoice(value());
    } else if (arg == "--no-differences") {
      options.differences = DifferenceChoice::never;
    } else if (arg == "--allow-empty") {
      options.allowEmpty = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--no-verify") {
      options.verify = false;
    } else if (arg == "--linux-installer") {
      options.linuxInstaller = authorPath(value());
    } else if (arg == "--windows-installer") {
      options.windowsInstaller = authorPath(value());
    } else if (arg == "--copyright") {
      options.versionTexts.copyright = value();
    } else if (arg == "--game-version") {
      options.versionTexts.gameVersion = value();
    } else if (takeSigningOption(arg, value, options.signing)) {
    } else if (arg == "-h" || arg == "--help") {
      std::cout << USAGE << SIGNING_HELP;
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 2) throw UsageError("give the OLD and the NEW folder");
  options.oldRoot = authorPath(folders[0]);
  options.newRoot = authorPath(folders[1]);
  return options;
}

/// An installer to carry the package: the one given (which must exist), or the default when
/// it has been built; nothing when the default is missing.
std::optional<std::string> readInstaller(const std::optional<fs::path>& given, const fs::path& fallback,
                                         const char* kind, std::vector<std::string>& notes) {
  const fs::path path = given ? *given : fallback;
  std::error_code error;
  if (!given && !fs::is_regular_file(path, error)) {
    notes.push_back(std::string("no ") + kind + " installer: " + path.string() +
                    " is not built (give --" + (kind[0] == 'L' ? "linux" : "windows") + "-installer FILE)");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in || !fs::is_regular_file(path, error)) throw PatchInputError("cannot read the " + std::string(kind) + " installer " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void checkFolders(const Options& options) {
  std::error_code error;
  for (const auto& [root, label] : {std::pair(options.oldRoot, "OLD"), std::pair(options.newRoot, "NEW")}) {
    if (!isFolder(root)) {
      throw PatchInputError(std::string(label) + " folder " + root.string() + " does not exist or is not a folder");
    }
  }
  const fs::path oldReal = comparablePath(options.oldRoot), newReal = comparablePath(options.newRoot);
  // Equal real paths too: Windows cannot always open a folder to compare its identity.
  if (fs::equivalent(options.oldRoot, options.newRoot, error) || oldReal == newReal) {
    throw PatchInputError("OLD and NEW are the same folder");
  }
  for (const auto& [inner, outer, text] : {std::tuple(newReal, oldReal, "NEW lies inside OLD"),
                                           std::tuple(oldReal, newReal, "OLD lies inside NEW")}) {
    const auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (mismatch.first == outer.end()) throw PatchInputError(text);
  }
}

std::string withSeparators(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

/// One line per archive patched member by member, and per archive shipped whole.
std::vector<std::string> archiveLines(const PatchPlan& plan) {
  std::vector<std::string> lines;
  for (const ArchiveChanges& archive : plan.patchedArchives) {
    lines.push_back(archive.name + ": members " + std::to_string(archive.added) + " added, " +
                    std::to_string(archive.changed) + " changed, " + std::to_string(archive.deleted) +
                    " deleted, " + std::to_string(archive.copied) + " copied by the installer; packed: " +
                    std::to_string(archive.packedByMembers) + " bytes by members, " +
                    std::to_string(archive.packedWhole) + " whole");
  }
  for (const WholeArchive& archive : plan.wholeArchives) {
    lines.push_back(archive.name + ": shipped whole, because " + archive.reason);
  }
  for (const std::string& name : plan.archivesEqualByMembers) {
    lines.push_back(name + ": left as it is; its members equal NEW's, only their order, dates,"
                           " letter case or comments differ");
  }
  return lines;
}

/// One line per changed file and member weighed between whole and difference: the route taken
/// and both packed sizes, or why no difference was made.
std::vector<std::string> routeLines(const PatchPlan& plan) {
  std::vector<std::string> lines;
  for (const ContentRoute& route : plan.contentRoutes) {
    std::string line = route.archive.empty() ? route.name : route.archive + ": member " + route.name;
    if (!route.packedDifference) {
      lines.push_back(line + ": whole, " + route.whyWhole);
      continue;
    }
    line += route.asDifference ? ": as a difference" : ": whole";
    line += " (packed: " + withSeparators(*route.packedDifference) + " bytes as a difference, " +
            withSeparators(route.packedWhole.value_or(0)) + " whole)";
    lines.push_back(line);
  }
  return lines;
}

/// How many changed contents travel as differences.
std::string differencesLine(const PatchPlan& plan) {
  std::size_t files = 0, members = 0;
  for (const ContentRoute& route : plan.contentRoutes) {
    if (route.asDifference) ++(route.archive.empty() ? files : members);
  }
  return "differences: " + std::to_string(files) + " files and " + std::to_string(members) +
         " members as the difference from OLD's copy" +
         (plan.payload.withDifferences
              ? "; the installer checks each one's old copy first (version " +
                    std::to_string(static_cast<std::int32_t>(plan.payload.sourceVersion)) + ")"
              : "; the package has the layout without differences");
}

/// True when the patch would change nothing but the version.
bool carriesNothing(const PatchPlan& plan) {
  return plan.payload.files.empty() && plan.payload.fileDifferences.empty() && plan.payload.archives.empty() &&
         plan.payload.deletedFiles.empty();
}

/// Bytes that an installation of the patch writes: every whole file and every rebuilt archive.
std::uint64_t stagedBytes(const PatchPlan& plan, const GameFolder& newGame) {
  std::uint64_t total = 0;
  for (const install::SourcedFile& file : plan.payload.files) total += file.content.size;
  for (const install::SourcedDifference& file : plan.payload.fileDifferences) total += file.ends.resultSize;
  for (const install::SourcedArchive& archive : plan.payload.archives) {
    const auto file = newGame.files.find(lowerCaseName(archive.name));
    if (file != newGame.files.end()) total += file->second.size;
  }
  return total;
}

/// The manifest's source folders that were written, as the summary names them.
std::string manifestSources(const install::SourcedPayload& payload) {
  bool members = false, differences = !payload.fileDifferences.empty();
  for (const install::SourcedArchive& archive : payload.archives) {
    members = members || !archive.members.empty();
    differences = differences || !archive.memberDifferences.empty();
  }
  std::vector<std::string> folders;
  if (!payload.files.empty()) folders.push_back("files/");
  if (members) folders.push_back("members/");
  if (differences) folders.push_back("differences/");
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + folders[i];
  }
  return folders.empty() ? "" : " (with " + text + ")";
}

std::string filesLine(const PatchPlan& plan) {
  return "files: " + std::to_string(plan.addedFiles.size()) + " added, " +
         std::to_string(plan.changedFiles.size()) + " changed, " +
         std::to_string(plan.deletedFiles.size()) + " deleted";
}

constexpr char ARCHIVE_RULES[] =
    "  in an archive patched member by member the installer writes the new and changed members\n"
    "  first (deflated at level 9, dated 0, named as in the manifest), then copies the others\n"
    "  raw with their dates under lower-cased names, dropping attributes, extra fields and\n"
    "  comments; such archives are verified by member name (letter case ignored) and content\n";

/// Bytes in MB with one decimal.
std::string megabytes(std::uint64_t bytes) {
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << static_cast<double>(bytes) / 1e6 << " MB";
  return text.str();
}

/// Seconds since `from`, with one decimal.
std::string secondsSince(std::chrono::steady_clock::time_point from) {
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count() << " s";
  return text.str();
}

/// The output folder as an absolute path, checked against OLD and NEW, its parent created.
fs::path prepareOutputFolder(const Options& options) {
  fs::path output = absolutePath(options.output);
  // "patch/" names the folder "patch", whose parent takes the scratch folder.
  if (output.filename().empty()) output = output.parent_path();
  checkOutputFolder(output, options.oldRoot, options.newRoot);
  std::error_code parentError;
  fs::create_directories(output.parent_path(), parentError);
  if (parentError) throw PatchInputError(writeFailure(output.parent_path(), parentError));
  return output;
}

/// The built installers that are to carry the package, as their bytes.
struct Installers {
  std::optional<std::string> linuxInstaller, windowsInstaller;
};

/// Reads the installers and checks, before the long work starts, that the Windows one can
/// carry the package and be signed as asked: a copy of it is signed in `scratch` and thrown
/// away, so that a wrong password or a certificate that cannot be read ends the run now.
Installers readInstallers(const Options& options, const ScratchFolder& scratch, std::vector<std::string>& notes) {
  const fs::path toolFolder = runningExecutable().parent_path();
  Installers installers;
  installers.linuxInstaller =
      readInstaller(options.linuxInstaller, toolFolder / ".." / "bin" / "patch_installer", "Linux", notes);
  installers.windowsInstaller = readInstaller(options.windowsInstaller,
                                     toolFolder / ".." / ".." / "win32" / "patch_installer.exe", "Windows", notes);
  checkSigning(options.signing);
  if (options.signing.pkcs12File && !installers.windowsInstaller) {
    throw PatchInputError("--sign-pkcs12 is given, but there is no Windows installer to sign");
  }
  if (installers.windowsInstaller) {
    try {
      changePeResources(*installers.windowsInstaller, {{install::PATCHDATA_TYPE, IDR_PATCHDATA, ""}});
    } catch (const PeError& error) {
      throw PatchInputError("the Windows installer cannot carry the package: " + std::string(error.what()));
    }
  }
  if (signs(options.signing)) {
    const fs::path sample = scratch.path() / "signing check.exe";
    writeSplicedFile(sample, SplicedBytes(*installers.windowsInstaller), false);
    trySigning(sample, options.signing);
    std::error_code ignored;
    fs::remove(sample, ignored);
  }
  return installers;
}

/// What changed from OLD to NEW, refused when nothing did and the options do not allow that.
PatchPlan comparedFolders(const Options& options, const GameFolder& oldGame, const GameFolder& newGame,
                          const fs::path& differenceFolder, ProgressBar& bar) {
  PlanOptions planOptions;
  planOptions.version = options.version;
  planOptions.allowNotNewer = options.allowNotNewer;
  planOptions.archiveRoute = options.archiveRoute;
  planOptions.differences = options.differences;
  planOptions.differenceFolder = differenceFolder;
  planOptions.progress = [&](std::uint64_t done) { bar.update(done); };
  bar.start("comparing", comparisonWork(oldGame, newGame));
  PatchPlan plan = planPatch(oldGame, newGame, planOptions);
  bar.finish();
  if (carriesNothing(plan) && !options.allowEmpty) {
    throw PatchInputError("nothing to patch: NEW's files equal OLD's" +
                          std::string(plan.archivesEqualByMembers.empty()
                                          ? "" : ", but for what the installer keeps of OLD's archives") +
                          std::string(newGame.versionStamp ? " (curver.txt aside)" : "") +
                          "; give --allow-empty for a patch that changes the version only");
  }
  return plan;
}

/// Writes the package to `packagePath`, the payload going from its sources into the encoder
/// and the package onto the disk piece by piece; returns the package's size.
std::uint64_t packPatch(const PatchPlan& plan, const fs::path& packagePath, ProgressBar& bar) {
  OutputFile package(packagePath, false);
  bar.start("packing", plan.payloadSize);
  PackageSettings settings;
  settings.withDifferences = plan.payload.withDifferences;
  const std::uint64_t packageSize = writePackage(
      plan.payloadSize, [&](const install::ByteSink& sink) { writePayload(plan.payload, sink); }, package.sink(), settings,
      [&](std::uint64_t in, std::uint64_t, std::uint64_t out) {
        bar.update(in, megabytes(in) + " in, " + megabytes(out) + " out");
      });
  package.close();
  bar.finish();
  checkPackageFits(packageSize, plan.payloadSize);
  return packageSize;
}

/// Installs the package into a copy of OLD (and again over that) inside the scratch folder and
/// compares with NEW; returns the disk bytes that took, or nothing after printing the
/// differences. The copy is removed, since its space is needed for the outputs.
std::optional<std::uint64_t> verifiedPatch(const GameFolder& oldGame, const GameFolder& newGame,
                                           const PatchPlan& plan, const fs::path& packagePath,
                                           const ScratchFolder& scratch, ProgressBar& bar) {
  bar.start("verifying", plan.payloadSize);
  const std::vector<std::string> differences = verifyPatch(
      oldGame, newGame, plan, packagePath, scratch.path(), [&](std::uint32_t done, std::uint32_t) { bar.update(done); });
  bar.finish();
  if (!differences.empty()) {
    std::cerr << "make_patch: the package does not give NEW,\n";
    for (const std::string& difference : differences) std::cerr << "  " << difference << '\n';
    std::cerr << "make_patch: nothing written\n";
    return std::nullopt;
  }
  const std::uint64_t bytes = diskBytes(scratch.path() / "game", true);
  removeFolderTree(scratch.path() / "game");
  return bytes;
}

/// Writes each installer as its bytes before the package, the package copied from its file
/// piece by piece, and its bytes after; signs the Windows one when asked.
void writeInstallers(Installers& installers, const fs::path& packagePath, const ScratchFolder& scratch,
                     const SigningOptions& signing, const VersionTexts& versionTexts,
                     std::vector<std::string>& notes) {
  const std::vector<Attachment> patchData{{install::PATCHDATA_TYPE, IDR_PATCHDATA, SplicedBytes::wholeFile(packagePath)}};
  if (installers.linuxInstaller) {
    writeSplicedFile(patchFile(scratch.path(), LINUX_INSTALLER_FILE), attachedImage(*installers.linuxInstaller, patchData), true);
    installers.linuxInstaller->clear();
  }
  if (installers.windowsInstaller) {
    // The signature comes last: it covers the package and the version resource.
    const SplicedBytes image = changedPeImage(*installers.windowsInstaller,
                                             withPackageVersion(patchData, nullptr, versionTexts));
    const fs::path installer = patchFile(scratch.path(), WINDOWS_INSTALLER_FILE);
    const fs::path unsignedInstaller = scratch.path() / WINDOWS_INSTALLER_FILE;
    writeSplicedFile(signs(signing) ? unsignedInstaller : installer, image, false);
    std::string signature;
    signWindowsInstaller(unsignedInstaller, installer, signing, signature);
    std::error_code ignored;
    fs::remove(unsignedInstaller, ignored);
    notes.push_back(signature);
    installers.windowsInstaller->clear();
  }
}

/// What a finished run prints: what the patch carries, what was written, and what it took.
struct RunSummary {
  std::uint64_t packageSize = 0;
  std::optional<std::uint64_t> verificationBytes;  ///< nothing when not verified
  bool linuxInstaller = false, windowsInstaller = false;
  std::vector<std::string> notes;
  std::string phases;
};

void printSummary(const Options& options, const PatchPlan& plan, const fs::path& output,
                  const RunSummary& summary, std::chrono::steady_clock::time_point started) {
  std::cout << "make_patch: " << options.oldRoot.string() << " -> " << options.newRoot.string()
            << ", package version " << static_cast<std::int32_t>(plan.payload.version) << " (OLD has "
            << plan.oldStamp.version << ")\n";
  std::cout << "  " << filesLine(plan) << '\n';
  std::cout << "  archives: " << plan.patchedArchives.size() << " patched member by member, "
            << plan.wholeArchives.size() << " shipped whole\n";
  for (const std::string& line : archiveLines(plan)) std::cout << "    " << line << '\n';
  if (!plan.patchedArchives.empty()) std::cout << ARCHIVE_RULES;
  if (options.differences != DifferenceChoice::never) std::cout << "  " << differencesLine(plan) << '\n';
  for (const std::string& line : routeLines(plan)) std::cout << "    " << line << '\n';
  std::cout << "  payload " << withSeparators(plan.payloadSize) << " bytes, package "
            << withSeparators(summary.packageSize) << " bytes\n";
  std::cout << (options.verify ? "  verified: installing into a copy of OLD gives NEW, and so does installing"
                                 " again over it\n"
                               : "  NOT verified (--no-verify)\n");
  for (const std::string& note : summary.notes) std::cout << "  " << note << '\n';
  std::cout << "  wrote " << (output / MANIFEST_FILE).string() << manifestSources(plan.payload) << ", "
            << PACKAGE_FILE << (summary.linuxInstaller ? std::string(", ") + LINUX_INSTALLER_FILE : "")
            << (summary.windowsInstaller ? std::string(", ") + WINDOWS_INSTALLER_FILE : "") << '\n';
  std::cout << "  took " << secondsSince(started) << " (" << summary.phases << "), peak memory "
            << megabytes(peakMemoryBytes()) << ", disk " << megabytes(diskBytes(output, false))
            << " for the outputs";
  if (summary.verificationBytes) {
    std::cout << " and " << megabytes(*summary.verificationBytes) << " for the verification's own files";
  }
  std::cout << '\n';
}

int run(const Options& options) {
  const auto started = std::chrono::steady_clock::now();
  RunSummary summary;
  checkFolders(options);
  const fs::path output = prepareOutputFolder(options);
  const ScratchFolder scratch(output);
  Installers installers = readInstallers(options, scratch, summary.notes);

  ProgressBar bar;
  const GameFolder oldGame = scanGameFolder(absolutePath(options.oldRoot), "OLD");
  const GameFolder newGame = scanGameFolder(absolutePath(options.newRoot), "NEW");
  // The differences made while the routes are priced wait there until the payload is written.
  const PatchPlan plan = comparedFolders(options, oldGame, newGame, scratch.path() / "differences", bar);
  summary.phases = "comparing " + secondsSince(started);

  // What is known to be written before the package exists: the manifest's sources, and the
  // files and archives that verification stages beside OLD's links.
  checkFreeSpace(scratch.path(), plan.payloadSize + (options.verify ? stagedBytes(plan, newGame) : 0),
                 options.verify ? "the manifest's sources and the verification" : "the manifest's sources");

  // The plan holds no content: the manifest's sources are copied from OLD and NEW.
  std::vector<std::string> comments{"Made by make_patch; " + filesLine(plan) + "; version " +
                                    std::to_string(static_cast<std::int32_t>(plan.payload.version))};
  for (const std::string& line : archiveLines(plan)) comments.push_back(line);
  for (const std::string& line : routeLines(plan)) comments.push_back(line);
  writePatchManifest(scratch.path(), plan.payload, comments);

  auto phaseStart = std::chrono::steady_clock::now();
  const fs::path packagePath = patchFile(scratch.path(), PACKAGE_FILE);
  summary.packageSize = packPatch(plan, packagePath, bar);
  summary.phases += ", packing " + secondsSince(phaseStart);

  if (options.verify) {
    phaseStart = std::chrono::steady_clock::now();
    summary.verificationBytes = verifiedPatch(oldGame, newGame, plan, packagePath, scratch, bar);
    if (!summary.verificationBytes) return 1;
    summary.phases += ", verifying " + secondsSince(phaseStart);
  }

  summary.linuxInstaller = installers.linuxInstaller.has_value();
  summary.windowsInstaller = installers.windowsInstaller.has_value();
  writeInstallers(installers, packagePath, scratch, options.signing, options.versionTexts,
                  summary.notes);
  putPatchInPlace(output, scratch.path());
  printSummary(options, plan, output, summary, started);
  return 0;
}

}  // namespace

int main(int mainArgc, char** mainArgv) {
  tools::Utf8Arguments arguments(mainArgc, mainArgv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  // Before any thread starts, so that every thread leaves the two signals to the one that
  // removes the scratch folder.
  removeScratchOnSignals();
  try {
    return run(parseOptions(argc, argv));
  } catch (const UsageError& error) {
    std::cerr << "make_patch: " << error.what() << "\n" << USAGE;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "make_patch: " << error.what() << "\nmake_patch: nothing written\n";
    return 1;
  }
}
