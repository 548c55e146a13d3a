// Whole installations on real folders: packages from our builder carried as the executable's
// resource, a scripted user, and faults from the system-call table where the system will not
// fail on demand.
#include "apply/update_worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apply/archive_update.h"
#include "apply/installation.h"
#include "package/package_check.h"
#include "package/payload_write.h"
#include "package/sha1/sha1.h"
#include "platform/posix/system_calls.h"
#include "resources/resource_ids.h"
#include "tests/support/message_texts.h"
#include "tests/support/packages_posix.h"
#include "tests/support/scripted_user.h"
#include "tests/support/test_folder.h"
#include "tools/packages/package_builder.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::systemCalls;
using testing_support::readFile;
using testing_support::ScriptedUser;
using testing_support::snapshot;
using testing_support::writeFile;
using Files = std::map<std::string, std::string>;
using Events = std::vector<std::string>;

const std::string INSTALLING = "status: Patch is being installed. Please wait...";
const std::string SUCCESS = "status: Update installed successfully!";
const std::string CLOSE = "button: Close";
const std::string UNKNOWN = "error: Unknown error";
const std::string WRITE_ERROR =
    "error: Write error to a temporary file. Possibly no free space in the disc with the game "
    "folder.";
const std::string ENDED = "ended";

// The resource the executable "carries" in a test, and the faults the hooks apply.
struct World {
  platform::ResourceView resource;
  std::string package;
  std::function<bool(const std::string& path)> failOpen;
  std::function<bool(const std::string& to)> failRename;
  /// The errno a rename from `from` to `to` fails with, or 0 to let it happen.
  std::function<int(const std::string& from, const std::string& to)> refuseRename;
  std::function<void(const std::string& to)> onRename;
} world;

std::string packageOf(const std::string& payload) { return testing_support::smallPackage(payload); }

std::string packageOf(const install::PayloadDescription& payload) {
  return testing_support::smallPackage(payload);
}

void makeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
  ASSERT_TRUE(testing_support::makeZip(name, members));
}

/// The archive's members and contents, read by Python's zipfile after a CRC check. Nothing is
/// written beside the test folder, which other runs of the tests share.
std::string zipListing(const std::string& name) {
  const std::string command =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(\";\".join(i.filename + \"=\" + z.read(i).decode() for i in z.infolist()))' '" +
      name + "'";
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) return "unreadable";
  std::string listing;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
    listing.append(buffer, got);
  }
  if (pclose(out) != 0) return "unreadable";
  return listing.substr(0, listing.find('\n'));
}

/// Makes `package` the executable's PATCHDATA resource.
void carry(std::string package) {
  world.package = std::move(package);
  world.resource = {true, reinterpret_cast<const unsigned char*>(world.package.data()),
                    static_cast<std::uint32_t>(world.package.size())};
}

/// `body` followed by its SHA-1: a package that passes the digest check whatever it holds.
std::string withDigest(const std::string& body) {
  const install::Sha1Digest digest = install::sha1Digest(
      reinterpret_cast<const unsigned char*>(body.data()), static_cast<std::uint32_t>(body.size()));
  return body + std::string(digest.begin(), digest.end());
}

/// The package with one bit changed and its digest left as it was.
std::string withFlippedBit(std::string package, std::size_t offset) {
  package[offset] = static_cast<char>(package[offset] ^ 1);
  return package;
}

/// The package with one byte changed and its digest made to match again.
std::string withByte(const std::string& package, std::size_t offset, char value) {
  std::string body = package.substr(0, package.size() - install::DIGEST_SIZE);
  body[offset] = value;
  return withDigest(body);
}

class WorkerRun : public testing::Test {
 public:
  void onStatusForTest(std::function<void(const std::string&)> hook) { onStatus = std::move(hook); }
  void onQuestionForTest(std::function<void()> hook) { onQuestion = std::move(hook); }

 protected:
  void SetUp() override {
    world = World{};
    auto& calls = systemCalls();
    calls.findResource = [](const char* type, unsigned id) {
      return std::string(type) == install::PATCHDATA_TYPE && id == IDR_PATCHDATA ? world.resource
                                                           : platform::ResourceView{};
    };
    calls.fopen = [](const char* path, const char* mode) -> std::FILE* {
      if (world.failOpen && world.failOpen(path)) {
        errno = EACCES;
        return nullptr;
      }
      return platform::posix::openRegularFile(path, mode);
    };
    calls.rename = [](const char* from, const char* to) {
      if (world.onRename) world.onRename(to);
      if (world.failRename && world.failRename(to)) {
        errno = EIO;
        return -1;
      }
      if (world.refuseRename) {
        if (const int refusal = world.refuseRename(from, to)) {
          errno = refusal;
          return -1;
        }
      }
      return std::rename(from, to);
    };
  }

  Events run(std::deque<bool> answers = {}) {
    ScriptedUser user(std::move(answers));
    user.onStatus = onStatus;
    user.onQuestion = onQuestion;
    stagingWhenBoxShown.clear();
    user.onError = [this] {
      for (const auto& [name, content] : snapshot(folder.path())) {
        if (name.find(".updtmp") != std::string::npos) stagingWhenBoxShown.push_back(name);
      }
    };
    EXPECT_EQ(install::UpdateWorker(user, installation), 0u);
    return user.events();
  }

 public:
  testing_support::TestInstallation installation;

 protected:
  std::function<void(const std::string&)> onStatus;
  std::function<void()> onQuestion;
  platform::posix::ScopedSystemCalls restoreCalls;
  testing_support::TestFolder folder;
  /// The staging files that were still there while the last run's error box was shown.
  std::vector<std::string> stagingWhenBoxShown;
};

// A game folder with loose files, one archive, and the installed version 14.
void makeGame() {
  writeFile("zorva.exe", "old exe");
  writeFile("data/game.ini", "old ini");
  writeFile("data/obsolete.txt", "obsolete");
  writeFile("curver.txt", "14\nonline");
  makeZip("data/pack.zip", {{"Textures/Stone.dds", "old stone"},
                            {"gone.txt", "gone"},
                            {"keep.txt", "kept"}});
}

install::PayloadDescription patch15() {
  install::PayloadDescription d;
  d.version = 15;
  d.files = {{"zorva.exe", "new exe"}, {"data\\maps\\deep\\new.map", "map"}, {"empty.bin", ""}};
  d.archives = {{"data\\pack.zip", {{"textures/stone.dds", "new stone"}, {"added.txt", "add"}},
                 {"gone.txt"}}};
  d.deletedFiles = {"data\\obsolete.txt", "never-there.txt"};
  return d;
}

TEST_F(WorkerRun, InstallsFilesArchivesDeletionsAndTheStamp) {
  makeGame();
  carry(packageOf(patch15()));
  onStatus = [this](const std::string& status) {
    if (status == "Update installed successfully!") {
      // A Close pressed the moment the success text shows must find the work finished.
      EXPECT_TRUE(installation.flags.installFinished) << "set after the success texts";
    }
  };
  EXPECT_EQ(run(), (Events{INSTALLING, SUCCESS, CLOSE}));
  EXPECT_TRUE(installation.flags.installFinished);
  EXPECT_EQ(installation.outcome.end, install::InstallOutcome::End::succeeded);

  Files files = snapshot(folder.path());
  EXPECT_EQ(zipListing("data/pack.zip"),
            "textures/stone.dds=new stone;added.txt=add;keep.txt=kept");
  files.erase("data/pack.zip");
  EXPECT_EQ(files, (Files{{"zorva.exe", "new exe"},
                          {"data/game.ini", "old ini"},
                          {"data/maps/deep/new.map", "map"},
                          {"empty.bin", ""},
                          {"curver.txt", "15\r\nonline"}}));
}

TEST_F(WorkerRun, SmallestPayloadOnlyWritesTheStamp) {
  carry(packageOf(install::PayloadDescription{}));
  // No stamp and package version 0: the same version, so the reinstall question comes.
  EXPECT_EQ(run({true}),
            (Events{"question: Patch is already installed! Do you want to reinstall this "
                    "patch? -> yes",
                    INSTALLING, SUCCESS, CLOSE}));
  EXPECT_EQ(snapshot(folder.path()), (Files{{"curver.txt", "0\r\n"}}));
}

// ---- Failures: one box or none, the dialog ended, the game folder as it was ----------------

struct FailureCase {
  const char* name;
  std::function<void(WorkerRun&)> arrange;  // after makeGame(), before the folder is compared
  Events events;
  std::deque<bool> answers = {};
};

class WorkerFailure : public WorkerRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailure, ShowsItsBoxEndsTheDialogAndLeavesTheGameUntouched) {
  makeGame();
  GetParam().arrange(*this);
  const Files before = snapshot(folder.path());
  const Events events = run(GetParam().answers);
  EXPECT_EQ(events, GetParam().events);
  EXPECT_FALSE(installation.flags.installFinished);
  EXPECT_EQ(snapshot(folder.path()), before);  // no staging file left either
  // Removed before the box is shown, so that an installer ended there leaves none either.
  EXPECT_EQ(stagingWhenBoxShown, std::vector<std::string>{});
  // A box tells of a failure; without one the user declined or cancelled.
  const bool boxShown = std::any_of(events.begin(), events.end(), [](const std::string& event) {
    return event.rfind("error: ", 0) == 0;
  });
  using End = install::InstallOutcome::End;
  EXPECT_EQ(installation.outcome.end, boxShown ? End::failed : End::declined);
  EXPECT_FALSE(installation.outcome.commitBegun);
}

void cancelWhenInstalling(WorkerRun& run) {
  run.onStatusForTest([&run](const std::string& status) {
    if (status == "Patch is being installed. Please wait...") {
      run.installation.flags.cancelRequested = true;
    }
  });
}

const std::string CORRUPTED = "error: File is corrupted! Update impossible.";
const std::string LZMA_ERROR = "error: LZMA Decompress Error";
const std::string REINSTALL_NO =
    "question: Patch is already installed! Do you want to reinstall this patch? -> no";
const std::string NEWER_NO =
    "question: Setup found a newer version installed! Continue any way? -> no";

/// patch15 with whole files of these names added after its own.
install::PayloadDescription doubled(const std::vector<std::string>& names) {
  install::PayloadDescription d = patch15();
  for (const std::string& name : names) d.files.push_back({name, "twice"});
  return d;
}

const FailureCase failures[] = {
    {"NoPackageResource", [](WorkerRun&) {}, {UNKNOWN, ENDED}},
    {"PackageBytesUnavailable", [](WorkerRun&) { world.resource = {true, nullptr, 100}; },
     {UNKNOWN, ENDED}},
    {"PackageOf20Bytes", [](WorkerRun&) { carry(std::string(20, 'x')); }, {UNKNOWN, ENDED}},
    {"FlippedHeaderByte", [](WorkerRun&) { carry(withFlippedBit(packageOf(patch15()), 3)); },
     {CORRUPTED, ENDED}},
    {"FlippedStreamByte", [](WorkerRun&) { carry(withFlippedBit(packageOf(patch15()), 30)); },
     {CORRUPTED, ENDED}},
    {"FlippedTrailerByte",
     [](WorkerRun&) {
       const std::string package = packageOf(patch15());
       carry(withFlippedBit(package, package.size() - 1));
     },
     {CORRUPTED, ENDED}},
    {"HeaderCutShortWithMatchingDigest", [](WorkerRun&) { carry(withDigest("short")); },
     {UNKNOWN, ENDED}},
    {"DeclaredSizeBeyond32Bits", [](WorkerRun&) { carry(withByte(packageOf(patch15()), 10, 1)); },
     {UNKNOWN, ENDED}},
    {"UnknownHeaderBit", [](WorkerRun&) { carry(withByte(packageOf(patch15()), 0, 5)); },
     {LZMA_ERROR, ENDED}},
    {"StreamCutShort",
     [](WorkerRun&) {
       const std::string p = packageOf(patch15());
       carry(withDigest(p.substr(0, 14 + (p.size() - 34) / 2)));
     },
     {INSTALLING, LZMA_ERROR, ENDED}},
    {"PayloadWithASpareByte",
     [](WorkerRun&) { carry(packageOf(install::serializePayload(patch15()) + '\0')); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"PayloadWithACutName",
     [](WorkerRun&) {
       const std::string payload = install::serializePayload(patch15());
       carry(packageOf(payload.substr(0, payload.size() - 5)));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"PayloadWithoutItsLastTerminator",
     [](WorkerRun&) {
       const std::string payload = install::serializePayload(patch15());
       carry(packageOf(payload.substr(0, payload.size() - 1)));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"FileSizePastTheEnd",
     [](WorkerRun&) {
       carry(packageOf(std::string("\x0f\0\0\0zorva.exe\0\xff\0\0\0abc", 21)));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"PayloadOfTheVersionOnly",
     [](WorkerRun&) { carry(packageOf(std::string("\x0f\0\0\0", 4))); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"ForeignEdition",
     [](WorkerRun&) {
       writeFile("curver.txt", "14\nOnline");
       carry(packageOf(patch15()));
     },
     {"error: This patch is for the English version only!", ENDED}},
    {"ReinstallDeclined",
     [](WorkerRun&) {
       writeFile("curver.txt", "15\nonline");
       carry(packageOf(patch15()));
     },
     {REINSTALL_NO, ENDED},
     {false}},
    {"DowngradeDeclined",
     [](WorkerRun&) {
       writeFile("curver.txt", "16\nonline");
       carry(packageOf(patch15()));
     },
     {NEWER_NO, ENDED},
     {false}},
    {"StagingFileCannotBeCreated",
     [](WorkerRun&) {
       carry(packageOf(patch15()));
       world.failOpen = [](const std::string& path) {
         return path.find("new.map.updtmp") != std::string::npos;
       };
     },
     {INSTALLING, WRITE_ERROR, ENDED}},
    {"ArchiveMissing",
     [](WorkerRun&) {
       fs::remove("data/pack.zip");
       carry(packageOf(patch15()));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"StagingArchiveCannotBeCreated",
     [](WorkerRun&) {
       carry(packageOf(patch15()));
       world.failOpen = [](const std::string& path) {
         return path.find("pack.zip.updtmp") != std::string::npos;
       };
     },
     {INSTALLING, WRITE_ERROR, ENDED}},
    // One target named twice: both staging files cannot be committed, so nothing is.
    {"SameFileTwice", [](WorkerRun&) { carry(packageOf(doubled({"zorva.exe"}))); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"NamesDifferingInLetterCase",
     [](WorkerRun&) { carry(packageOf(doubled({"data\\game.ini", "Data\\Game.INI"}))); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"NamesDifferingInTheirSeparator",
     [](WorkerRun&) { carry(packageOf(doubled({"data\\game.ini", "data/game.ini"}))); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"FileThatIsAlsoAnArchive",
     [](WorkerRun&) { carry(packageOf(doubled({"DATA\\pack.zip"}))); },
     {INSTALLING, UNKNOWN, ENDED}},
    {"SameArchiveTwice",
     [](WorkerRun&) {
       install::PayloadDescription d = patch15();
       d.archives.push_back({"data\\Pack.zip", {}, {}});
       carry(packageOf(d));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    // The commit replaces nothing unless every target can be replaced.
    {"ReadOnlyArchiveReplacesNothing",
     [](WorkerRun&) {
       fs::permissions("data/pack.zip", fs::perms::owner_read | fs::perms::group_read);
       carry(packageOf(patch15()));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"FolderWhereAFileGoesReplacesNothing",
     [](WorkerRun&) {
       writeFile("empty.bin/inside.txt", "a folder, not a file");
       carry(packageOf(patch15()));
     },
     {INSTALLING, UNKNOWN, ENDED}},
    {"CancelAtAFile",
     [](WorkerRun& run) {
       carry(packageOf(patch15()));
       cancelWhenInstalling(run);
     },
     {INSTALLING, ENDED}},
    {"CancelAtAPayloadMember",
     [](WorkerRun& run) {
       install::PayloadDescription d = patch15();
       d.files.clear();
       carry(packageOf(d));
       cancelWhenInstalling(run);
     },
     {INSTALLING, ENDED}},
    {"CancelAtAnOldMember",
     [](WorkerRun& run) {
       install::PayloadDescription d = patch15();
       d.files.clear();
       d.archives[0].members.clear();
       carry(packageOf(d));
       cancelWhenInstalling(run);
     },
     {INSTALLING, ENDED}},
    {"CancelDuringTheQuestionTakesEffectAfterIt",
     [](WorkerRun& run) {
       writeFile("curver.txt", "15\nonline");
       carry(packageOf(patch15()));
       run.onQuestionForTest([&run] { run.installation.flags.cancelRequested = true; });
     },
     {"question: Patch is already installed! Do you want to reinstall this patch? -> yes",
      INSTALLING, ENDED},
     {true}},
    // The decoding tests the flag between its steps, from the second on: the first holds the
    // version, so the question still comes, and the cancel takes effect after it.
    {"CancelDuringTheDecoding",
     [](WorkerRun& run) {
       writeFile("curver.txt", "15\nonline");
       carry(packageOf(patch15()));
       run.installation.flags.cancelRequested = true;
     },
     {"question: Patch is already installed! Do you want to reinstall this patch? -> yes",
      INSTALLING, ENDED},
     {true}},
};

INSTANTIATE_TEST_SUITE_P(Rows, WorkerFailure, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The commit and after it ----------------------------------------------------------------

/// The game of makeGame as it is on the disk, the archive as its bytes.
Files gameBefore(const testing_support::TestFolder& folder) { return snapshot(folder.path()); }

const std::string WAITING_TEXT =
    "Waiting for data\\maps\\deep\\new.map, which another program is using...";
const std::string WAITING_FOR_MAP = "status: " + WAITING_TEXT;
const std::string RECOVERY_UNDONE =
    "status: An earlier installation was interrupted while it replaced files; every file it had "
    "replaced has its old content again.";

TEST_F(WorkerRun, FailedReplacementMidCommitPutsEveryReplacedTargetBack) {
  makeGame();
  const Files before = gameBefore(folder);
  carry(packageOf(patch15()));
  // zorva.exe is replaced before the map, whose replacement fails.
  world.failRename = [](const std::string& to) { return to == "data/maps/deep/new.map"; };
  EXPECT_EQ(run(), (Events{INSTALLING, UNKNOWN, ENDED}));
  EXPECT_EQ(installation.outcome.end, install::InstallOutcome::End::failed);
  EXPECT_FALSE(installation.outcome.commitBegun) << "the game is as it was";
  EXPECT_EQ(installation.outcome.unrestoredTarget, "");
  const install::FileFailure& failure = installation.outcome.failure;
  EXPECT_EQ(failure.operation, install::FileOperation::replace);
  EXPECT_EQ(failure.file, "data\\maps\\deep\\new.map");
  EXPECT_EQ(failure.reason, std::errc::io_error) << "the system's reason is kept";
  // Byte for byte as before: no staging file, backup, journal or new folder is left.
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_FALSE(fs::exists("data/maps"));
}

// FAT and exFAT have no hard links: the old content is copied aside, and put back all the same.
TEST_F(WorkerRun, WithoutHardLinksTheOldContentIsCopiedAndPutBack) {
  makeGame();
  const Files before = gameBefore(folder);
  carry(packageOf(patch15()));
  systemCalls().link = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  world.failRename = [](const std::string& to) { return to == "data/maps/deep/new.map"; };
  EXPECT_EQ(run(), (Events{INSTALLING, UNKNOWN, ENDED}));
  EXPECT_EQ(snapshot(folder.path()), before);

  world.failRename = nullptr;
  EXPECT_EQ(run(), (Events{INSTALLING, SUCCESS, CLOSE}));
  EXPECT_EQ(readFile("zorva.exe"), "new exe");
  for (const auto& [name, content] : snapshot(folder.path())) {
    EXPECT_EQ(name.find(".upd"), std::string::npos) << name << " is left behind";
  }
}

TEST_F(WorkerRun, AFileHeldForAMomentIsWaitedForAndSaidSo) {
  makeGame();
  carry(packageOf(patch15()));
  int refusals = 2;
  world.refuseRename = [&refusals](const std::string&, const std::string& to) {
    return to == "data/maps/deep/new.map" && refusals-- > 0 ? EBUSY : 0;
  };
  installation.heldFileRetry = {std::chrono::milliseconds(5), std::chrono::milliseconds(20),
                                std::chrono::seconds(30)};
  EXPECT_EQ(run(), (Events{INSTALLING, WAITING_FOR_MAP, INSTALLING, SUCCESS, CLOSE}));
  EXPECT_EQ(readFile("data/maps/deep/new.map"), "map");
  EXPECT_EQ(readFile("curver.txt"), "15\r\nonline");
  for (const auto& [name, content] : snapshot(folder.path())) {
    EXPECT_EQ(name.find(".upd"), std::string::npos) << name << " is left behind";
  }
}

struct HeldEndingCase {
  const char* name;
  bool cancelWhileWaiting;
  Events events;
  install::InstallOutcome::End end;
};

void PrintTo(const HeldEndingCase& c, std::ostream* out) { *out << c.name; }

class WorkerHeldFile : public WorkerRun, public testing::WithParamInterface<HeldEndingCase> {};

// A file held for longer than the retries last, or a Cancel while the commit waits for it:
// every target replaced before it gets its old content back.
TEST_P(WorkerHeldFile, UndoesTheCommit) {
  const HeldEndingCase& c = GetParam();
  makeGame();
  const Files before = gameBefore(folder);
  carry(packageOf(patch15()));
  world.refuseRename = [](const std::string&, const std::string& to) {
    return to == "data/maps/deep/new.map" ? EBUSY : 0;
  };
  if (c.cancelWhileWaiting) {
    onStatus = [this](const std::string& status) {
      if (status == WAITING_TEXT) installation.flags.cancelRequested = true;
    };
  }
  installation.heldFileRetry = {std::chrono::milliseconds(5), std::chrono::milliseconds(20),
                                std::chrono::milliseconds(c.cancelWhileWaiting ? 30000 : 100)};
  EXPECT_EQ(run(), c.events);
  EXPECT_EQ(installation.outcome.end, c.end);
  EXPECT_FALSE(installation.outcome.commitBegun);
  EXPECT_EQ(snapshot(folder.path()), before);
}

const HeldEndingCase heldEndings[] = {
    {"HeldPastTheBound", false, {INSTALLING, WAITING_FOR_MAP, INSTALLING, UNKNOWN, ENDED},
     install::InstallOutcome::End::failed},
    {"CancelledWhileWaiting", true, {INSTALLING, WAITING_FOR_MAP, INSTALLING, ENDED},
     install::InstallOutcome::End::declined},
};

INSTANTIATE_TEST_SUITE_P(Rows, WorkerHeldFile, testing::ValuesIn(heldEndings),
                         [](const testing::TestParamInfo<HeldEndingCase>& info) {
                           return std::string(info.param.name);
                         });

// An undo that cannot put a file back says which, keeps its old content under the backup name
// and leaves the journal; the next run puts the folder back together before it installs.
TEST_F(WorkerRun, AnUndoThatFailsIsFinishedByTheNextRun) {
  makeGame();
  carry(packageOf(patch15()));
  // zorva.exe's own replacement goes through; only the undo's rename back over it fails.
  bool replacedOnce = false;
  world.failRename = [&replacedOnce](const std::string& to) {
    if (to == "data/maps/deep/new.map") return true;
    if (to == "zorva.exe") {
      if (!replacedOnce) return replacedOnce = true, false;
      return true;
    }
    return false;
  };
  EXPECT_EQ(run(), (Events{INSTALLING, UNKNOWN, ENDED}));
  EXPECT_TRUE(installation.outcome.commitBegun);
  EXPECT_EQ(installation.outcome.unrestoredTarget, "zorva.exe");
  EXPECT_EQ(readFile("zorva.exe.updold"), "old exe");
  EXPECT_TRUE(fs::exists("update.updjournal"));

  world.failRename = nullptr;
  EXPECT_EQ(run(), (Events{RECOVERY_UNDONE, INSTALLING, SUCCESS, CLOSE}));
  EXPECT_EQ(readFile("zorva.exe"), "new exe");
  EXPECT_EQ(readFile("curver.txt"), "15\r\nonline");
  for (const auto& [name, content] : snapshot(folder.path())) {
    EXPECT_EQ(name.find(".upd"), std::string::npos) << name << " is left behind";
  }
}

TEST_F(WorkerRun, CancelAfterTheLastCheckPointIsIgnored) {
  makeGame();
  carry(packageOf(patch15()));
  // At the first target's replacement (the journal is renamed into place before it).
  world.onRename = [this](const std::string& to) {
    if (to == "zorva.exe") installation.flags.cancelRequested = true;
  };
  EXPECT_EQ(run(), (Events{INSTALLING, SUCCESS, CLOSE}));
  EXPECT_EQ(readFile("curver.txt"), "15\r\nonline");
}

// ---- Entries that are no file where the installer opens one ---------------------------------

/// Ends the test process when a run hangs, so that a wait without end fails the test.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
};

enum class OddKind { pipe, device };

struct OddEntryCase {
  const char* name;
  const char* path;  // where the entry is made, in place of anything there
  OddKind kind;
  Events events;
};

void PrintTo(const OddEntryCase& c, std::ostream* out) { *out << c.name; }

class WorkerOddEntry : public WorkerRun, public testing::WithParamInterface<OddEntryCase> {};

// Nothing waits on a pipe or a device: each is refused with the error its place has when it
// cannot be opened, the game stays as it was, and the entry itself is left alone. The stamp
// is not needed for the installation: there the game is updated, with its stamp as it was.
TEST_P(WorkerOddEntry, IsRefusedWithoutWaitingAndLeftAlone) {
  const OddEntryCase& c = GetParam();
  makeGame();
  carry(packageOf(patch15()));
  const fs::path odd = c.path;
  fs::create_directories(odd.parent_path().empty() ? "." : odd.parent_path());
  fs::remove(odd);
  if (c.kind == OddKind::pipe) {
    ASSERT_EQ(mkfifo(c.path, 0644), 0);
  } else {
    fs::create_symlink("/dev/null", odd);
  }
  const Files before = snapshot(folder.path());
  Events events;
  {
    const Watchdog watchdog(10);
    events = run();
  }
  EXPECT_EQ(events, c.events);
  const fs::file_status left = fs::symlink_status(odd);
  EXPECT_TRUE(c.kind == OddKind::pipe ? fs::is_fifo(left) : fs::is_symlink(left));
  const Files after = snapshot(folder.path());
  if (events.back() == ENDED) {
    EXPECT_EQ(after, before);
    fs::remove(odd);  // the clean-up would follow a link to the device
    return;
  }
  EXPECT_TRUE(installation.outcome.stampFailure.has_value());
  EXPECT_EQ(after.at("zorva.exe"), "new exe");
  EXPECT_EQ(after.count("curver.txt"), before.count("curver.txt"));
  if (before.count("curver.txt")) {
    EXPECT_EQ(after.at("curver.txt"), before.at("curver.txt"));
  }
  fs::remove(odd);  // the clean-up would follow a link to the device
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerOddEntry,
    testing::Values(
        OddEntryCase{"PipeAtATarget", "zorva.exe", OddKind::pipe, {INSTALLING, UNKNOWN, ENDED}},
        OddEntryCase{"PipeAtAStagingName", "data/maps/deep/new.map.updtmp", OddKind::pipe,
                     {INSTALLING, WRITE_ERROR, ENDED}},
        OddEntryCase{"DeviceAtAStagingName", "empty.bin.updtmp", OddKind::device,
                     {INSTALLING, WRITE_ERROR, ENDED}},
        OddEntryCase{"PipeAtAnArchive", "data/pack.zip", OddKind::pipe,
                     {INSTALLING, UNKNOWN, ENDED}},
        OddEntryCase{"PipeAtAStagingArchive", "data/pack.zip.updtmp", OddKind::pipe,
                     {INSTALLING, WRITE_ERROR, ENDED}},
        OddEntryCase{"PipeAtTheStamp", "curver.txt", OddKind::pipe,
                     {INSTALLING, SUCCESS, CLOSE}},
        OddEntryCase{"PipeAtTheStampsStagingName", "curver.txt.updtmp", OddKind::pipe,
                     {INSTALLING, SUCCESS, CLOSE}}),
    [](const testing::TestParamInfo<OddEntryCase>& info) { return std::string(info.param.name); });

// ---- Permissions: a replaced file keeps its target's, a new one gets 0644 less the umask ----

struct ModeCase {
  const char* name;
  mode_t umask;
  std::map<std::string, mode_t> before;  // of files of the game, changed before the run
  std::map<std::string, mode_t> after;   // of files afterwards, replaced or new
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class WorkerModes : public WorkerRun, public testing::WithParamInterface<ModeCase> {};

mode_t permissionsOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_P(WorkerModes, ReplacedFilesKeepTheirTargetsPermissions) {
  const ModeCase& c = GetParam();
  makeGame();
  carry(packageOf(patch15()));
  for (const auto& [path, mode] : c.before) ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  const mode_t saved = ::umask(c.umask);
  const Events events = run();
  ::umask(saved);
  EXPECT_EQ(events, (Events{INSTALLING, SUCCESS, CLOSE}));
  for (const auto& [path, mode] : c.after) EXPECT_EQ(permissionsOf(path), mode) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerModes,
    testing::Values(
        ModeCase{"ExecutableAndPrivateTargets", 022,
                 {{"zorva.exe", 0755}, {"data/pack.zip", 0600}, {"curver.txt", 0640}},
                 {{"zorva.exe", 0755},
                  {"data/pack.zip", 0600},
                  {"curver.txt", 0640},
                  {"data/maps/deep/new.map", 0644},
                  {"empty.bin", 0644}}},
        ModeCase{"NewFilesLessTheUmask", 027,
                 {{"zorva.exe", 0700}},
                 {{"zorva.exe", 0700}, {"data/maps/deep/new.map", 0640}, {"empty.bin", 0640}}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---- The questions, as "curver.txt" asks them ------------------------------------------------

struct StampCase {
  const char* name;
  const char* stamp;  // null: no file
  std::uint32_t packageVersion;
  const char* question;  // null: none
  const char* writtenAfterSuccess;
};

class WorkerQuestions : public WorkerRun, public testing::WithParamInterface<StampCase> {};

TEST_P(WorkerQuestions, AskWhenTheStampSaysSoAndObeyTheAnswer) {
  const StampCase& c = GetParam();
  for (const bool answer : {true, false}) {
    if (c.stamp) {
      writeFile("curver.txt", c.stamp);
    } else {
      fs::remove("curver.txt");
    }
    writeFile("a.txt", "old");
    carry(packageOf(install::PayloadDescription{c.packageVersion, {{"a.txt", "new"}}, {}, {}}));
    const Events events = run({answer});
    if (!c.question) {
      EXPECT_EQ(events, (Events{INSTALLING, SUCCESS, CLOSE}));
      EXPECT_EQ(readFile("curver.txt"), c.writtenAfterSuccess);
      break;  // no question: the answer never matters
    }
    const std::string asked =
        std::string("question: ") + c.question + (answer ? " -> yes" : " -> no");
    if (answer) {
      EXPECT_EQ(events, (Events{asked, INSTALLING, SUCCESS, CLOSE}));
      EXPECT_EQ(readFile("curver.txt"), c.writtenAfterSuccess);
      EXPECT_EQ(readFile("a.txt"), "new");
    } else {
      EXPECT_EQ(events, (Events{asked, ENDED}));
      EXPECT_EQ(readFile("a.txt"), "old");
      if (c.stamp) {
        EXPECT_EQ(readFile("curver.txt"), c.stamp);
      }
    }
  }
}

constexpr char REINSTALL[] = "Patch is already installed! Do you want to reinstall this patch?";
constexpr char NEWER[] = "Setup found a newer version installed! Continue any way?";

INSTANTIATE_TEST_SUITE_P(
    Stamps, WorkerQuestions,
    testing::Values(StampCase{"NoStamp", nullptr, 15, nullptr, "15\r\n"},
                    StampCase{"NoStampVersion0", nullptr, 0, REINSTALL, "0\r\n"},
                    StampCase{"SameVersion", "15\nonline", 15, REINSTALL, "15\r\nonline"},
                    StampCase{"NewerInstalled", "16\nonline", 15, NEWER, "15\r\nonline"},
                    // As the Windows edition writes it: read alike on every system.
                    StampCase{"WindowsLineEnd", "15\r\nonline", 15, REINSTALL, "15\r\nonline"},
                    StampCase{"OlderInstalled", "14", 15, nullptr, "15\r\n"},
                    StampCase{"WordsAfterTheTag", "14 online more words", 15, nullptr,
                              "15\r\nonline"},
                    StampCase{"LettersFirst", "abc 15 online", 15, nullptr, "15\r\n"},
                    StampCase{"NegativeInstalled", "-3\nonline", 15, nullptr, "15\r\nonline"},
                    StampCase{"NegativePackage", "0", 0x80000000u, NEWER, "-2147483648\r\n"}),
    [](const testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

}  // namespace
