// Whole installations ended where they are most fragile, one run per point:
//  - crash points: the process ends abruptly (a child calling _exit) at each write, close,
//    rename and removal in turn; every target must then be wholly old or wholly new, none
//    missing or cut short, and a second run must complete and leave no staging file;
//  - full disks: each write in turn fails as on a full disk (and each flush to the disk); the
//    write-error box must come with every file of the game as before, or, for the version
//    stamp written after the commit, the installation completes with the old stamp kept.
//  - signals: SIGHUP, SIGTERM or SIGQUIT arrives at each point, handled as the Linux edition
//    handles them; before the first replacement the game stays as it was, from it on the
//    installation completes;
//  - a slow disk: a cancel arrives during each flush (each one slow); honoured up to the first
//    replacement;
//  - threads: each thread start in turn fails (alone, or with every later one), and memory
//    runs out on each kind of thread.
// The game holds whole files, two archives and files to delete. The table of outcomes is the
// test: each point's outcome is checked, and the counts are printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "apply/archive_update.h"
#include "apply/installation.h"
#include "apply/update_worker.h"
#include "platform/posix/system_calls.h"
#include "platform/thread_start.h"
#include "shell/posix/terminal.h"
#include "tests/support/message_texts.h"
#include "tests/support/packages_posix.h"
#include "tests/support/scripted_user.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::systemCalls;
using testing_support::snapshot;
using testing_support::writeFile;
using Files = std::map<std::string, std::string>;

constexpr int CRASHED = 99;

// ---- The calls that are points, counted through the system-call table ----------------------

/// What the hooks count and do; one set up per run, in this process or a child.
struct Points {
  std::vector<std::string> kinds;  ///< every point reached, in order: "write", "close"...
  int endAt = 0;                   ///< the point at which the process ends; 0: none
  int failWriteAt = 0;             ///< the write (1-based among writes) that finds the disk full
  int failFlushAt = 0;             ///< the flush to the disk that fails as on a full disk
  int writes = 0;
  std::vector<std::string> flushed;  ///< what each flush to the disk was asked for, in order
  std::vector<bool> flushedInCommit;  ///< for each flush: after the commit's first rename
  std::map<const void*, std::string> streams;  ///< files opened through the table, by stream
  std::vector<std::string> written;  ///< the file each write went to, in order
  std::vector<bool> writtenInCommit;  ///< for each write: after the commit's first rename
  std::map<int, std::string> opened;  ///< descriptors opened to be flushed, by path
  int firstReplacement = 0;  ///< the point of the commit's first rename; 0: none reached
  int signalAt = 0;          ///< the point at which `signal` arrives; 0: none
  int signal = 0;
  std::string cancelAtFlushOf;  ///< a slow flush of this path, during which Ctrl-C comes
} points;

/// How long a flush of the slow disk takes.
constexpr auto SLOW_FLUSH = std::chrono::milliseconds(30);

// The deletion section's files are removed by several threads at once.
std::mutex pointsLock;

void reach(const char* kind) {
  std::lock_guard<std::mutex> hold(pointsLock);
  points.kinds.push_back(kind);
  if (points.firstReplacement == 0 && std::string(kind) == "rename") {
    points.firstReplacement = static_cast<int>(points.kinds.size());
  }
  if (static_cast<int>(points.kinds.size()) == points.endAt) _exit(CRASHED);
  // On this thread, before the call goes on: the handler has run when raise returns.
  if (static_cast<int>(points.kinds.size()) == points.signalAt) raise(points.signal);
}

void routeThroughPoints() {
  auto& calls = systemCalls();
  calls.fopen = [](const char* path, const char* mode) {
    std::FILE* stream = platform::posix::openRegularFile(path, mode);
    std::lock_guard<std::mutex> hold(pointsLock);
    if (stream) points.streams[stream] = path;
    return stream;
  };
  calls.fwrite = [](const void* bytes, std::size_t size, std::size_t count, std::FILE* stream) {
    {
      std::lock_guard<std::mutex> hold(pointsLock);
      points.written.push_back(points.streams[stream]);
      points.writtenInCommit.push_back(points.firstReplacement != 0);
    }
    reach("write");
    if (++points.writes == points.failWriteAt) {
      errno = ENOSPC;
      return std::size_t{0};
    }
    return std::fwrite(bytes, size, count, stream);
  };
  calls.fclose = [](std::FILE* stream) {
    reach("close");
    return std::fclose(stream);
  };
  calls.rename = [](const char* from, const char* to) {
    // The commit's journal is renamed into place before the targets are.
    const bool journal = std::string(to).find("updjournal") != std::string::npos;
    reach(journal ? "journal's rename" : "rename");
    return std::rename(from, to);
  };
  calls.unlink = [](const char* path) {
    reach("removal");
    return ::unlink(path);
  };
  calls.open = [](const char* path, int flags) {
    const int file = ::open(path, flags);
    points.opened[file] = path;
    return file;
  };
  calls.fsync = [](int file) {
    points.flushed.push_back(points.opened[file]);
    points.flushedInCommit.push_back(points.firstReplacement != 0);
    if (points.opened[file] == points.cancelAtFlushOf) {
      std::this_thread::sleep_for(SLOW_FLUSH);
      raise(SIGINT);
      std::this_thread::sleep_for(SLOW_FLUSH);
    }
    if (static_cast<int>(points.flushed.size()) == points.failFlushAt) {
      errno = ENOSPC;
      return -1;
    }
    return ::fsync(file);
  };
}

// ---- The game and its patch ----------------------------------------------------------------

void makeGame() {
  writeFile("zorva.exe", "old exe");
  writeFile("data/game.ini", "old ini");
  writeFile("data/obsolete.txt", "obsolete");
  writeFile("old.dll", "old dll");
  writeFile("curver.txt", "14\nonline");
  ASSERT_TRUE(testing_support::makeZip(
      "data/pack.zip", {{"Textures/Stone.dds", "old stone"}, {"gone.txt", "gone"}, {"keep.txt", "kept"}}));
  ASSERT_TRUE(testing_support::makeZip("data/sounds.zip", {{"wind.ogg", "old wind"}}));
}

install::PayloadDescription patch() {
  install::PayloadDescription d;
  d.version = 15;
  d.files = {{"zorva.exe", "new exe " + std::string(3000, 'x')},
             {"data\\maps\\new.map", "map"},
             {"empty.bin", ""}};
  d.archives = {{"data\\pack.zip", {{"textures/stone.dds", "new stone"}, {"added.txt", "add"}},
                 {"gone.txt"}},
                {"data\\sounds.zip", {{"rain.ogg", std::string(5000, 'r')}}, {}}};
  d.deletedFiles = {"data\\obsolete.txt", "old.dll"};
  return d;
}

const std::vector<std::string> TARGETS = {"zorva.exe", "data/maps/new.map", "empty.bin",
                                          "data/pack.zip", "data/sounds.zip", "curver.txt"};
const std::vector<std::string> DELETED = {"data/obsolete.txt", "old.dll"};

class InstallationPoints : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::carryPackage(testing_support::smallPackage(patch()));
    fs::create_directory("pristine");
    fs::current_path("pristine");
    makeGame();
    fs::current_path("..");
    before_ = snapshot("pristine");
    // A clean run gives the new state and the points of a whole installation.
    resetGame();
    points = Points{};
    routeThroughPoints();
    ASSERT_TRUE(install());
    after_ = snapshot("game");
    clean_ = points;
    ASSERT_GT(clean_.firstReplacement, 0);
  }

  void resetGame() {
    fs::remove_all("game");
    fs::copy("pristine", "game", fs::copy_options::recursive);
  }

  /// One installation in the game folder with a user who answers Yes; true when it ended in
  /// success.
  bool install() {
    const std::vector<std::string> events = installEvents();
    return std::find(events.begin(), events.end(), "status: Update installed successfully!") !=
           events.end();
  }

  /// The events of one installation in the game folder, with a user who answers Yes, and
  /// the signals that cancel handled as the Linux edition handles them.
  std::vector<std::string> installEvents() {
    testing_support::TestInstallation installation;
    const install::terminal::SignalsAsButtons buttons(installation.flags);
    testing_support::ScriptedUser user({true});
    const fs::path previous = fs::current_path();
    fs::current_path("game");
    install::UpdateWorker(user, installation);
    fs::current_path(previous);
    return user.events();
  }

  /// Every target wholly old or wholly new, nothing missing or cut short; files that are no
  /// target as they were; nothing else but staging files. Returns what is wrong, or "".
  std::string wholeTargets(const Files& now) {
    for (const auto& [name, content] : now) {
      // Staging files, the commit's journal and the old content it keeps until it ends.
      const bool staging = name.find(".updtmp") != std::string::npos ||
                           name.find(".updold") != std::string::npos ||
                           name.find(".updjournal") != std::string::npos;
      if (staging) continue;
      const auto old = before_.find(name), fresh = after_.find(name);
      const bool isOld = old != before_.end() && old->second == content;
      const bool isNew = fresh != after_.end() && fresh->second == content;
      if (!isOld && !isNew) return name + " is neither old nor new";
    }
    for (const auto& [name, content] : before_) {
      const bool deleted =
          std::find(DELETED.begin(), DELETED.end(), name) != DELETED.end();
      if (!deleted && !now.count(name)) return name + " is missing";
    }
    for (const std::string& target : TARGETS) {
      if (!now.count(target) && before_.count(target)) return target + " is missing";
    }
    return "";
  }

  static std::vector<std::string> stagingFiles(const Files& files) {
    std::vector<std::string> found;
    for (const auto& [name, content] : files) {
      if (name.find(".upd") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  /// Checks an installation that must have left the game as it was (`old`) or completed.
  void expectWholly(bool old, const std::vector<std::string>& events, const std::string& label) {
    const Files now = snapshot("game");
    EXPECT_EQ(stagingFiles(now), std::vector<std::string>{}) << label;
    EXPECT_EQ(now, old ? before_ : after_) << label;
    EXPECT_EQ(events.back(), old ? "ended" : "button: Close") << label;
  }

  testing_support::TestFolder folder;
  platform::posix::ScopedSystemCalls restoreCalls;
  Files before_, after_;
  Points clean_;
};

TEST_F(InstallationPoints, AnEndAtAnyCallLeavesEveryTargetWholeAndASecondRunCompletes) {
  std::map<std::string, int> tried;
  for (int point = 1; point <= static_cast<int>(clean_.kinds.size()); ++point) {
    const std::string kind = clean_.kinds[point - 1];
    const std::string label = kind + " at point " + std::to_string(point);
    resetGame();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      points = Points{};
      points.endAt = point;
      routeThroughPoints();
      install();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CRASHED) << label << ": not reached";

    EXPECT_EQ(wholeTargets(snapshot("game")), "") << label;
    points = Points{};
    EXPECT_TRUE(install()) << label << ": the second run failed";
    const Files final = snapshot("game");
    EXPECT_EQ(final, after_) << label << ": the second run left another state";
    EXPECT_EQ(stagingFiles(final), std::vector<std::string>{}) << label;
    ++tried[kind];
  }
  std::printf("crash points tried:");
  for (const auto& [kind, count] : tried) std::printf(" %d at a %s,", count, kind.c_str());
  std::printf(" %zu in all\n", clean_.kinds.size());
}

TEST_F(InstallationPoints, AFullDiskAtAnyWriteOrFlushIsAWriteErrorWithTheGameAsItWas) {
  const std::string writeError =
      "error: Write error to a temporary file. Possibly no free space in the disc with the "
      "game folder.";
  // Before the commit, a full disk is the write error with the game as it was. After it only
  // the version stamp is written: its failure goes unreported and the old stamp stays whole.
  // A folder's flush after the renames fails unreported with nothing lost.
  enum class Outcome { refused, stampKept, completed };
  Files stampKept = after_;
  stampKept["curver.txt"] = before_.at("curver.txt");
  std::map<Outcome, int> counts;
  const auto check = [&](const std::string& label, Outcome expected) {
    const std::vector<std::string> events = installEvents();
    const Files now = snapshot("game");
    EXPECT_EQ(stagingFiles(now), std::vector<std::string>{}) << label;
    if (expected == Outcome::refused) {
      EXPECT_EQ(events, (std::vector<std::string>{
                            "status: Patch is being installed. Please wait...", writeError,
                            "ended"}))
          << label;
      EXPECT_EQ(now, before_) << label;
    } else {
      EXPECT_EQ(events.back(), "button: Close") << label;
      EXPECT_EQ(now, expected == Outcome::stampKept ? stampKept : after_) << label;
    }
    ++counts[expected];
  };

  // After the replacements, the stamp's file and the journal marked done are written: a full
  // disk there keeps the old stamp, or completes (the journal is then removed at once).
  const auto afterTheReplacements = [](const std::string& file) {
    return file.find("curver.txt") != std::string::npos ? Outcome::stampKept : Outcome::completed;
  };
  ASSERT_EQ(clean_.written.size(), static_cast<std::size_t>(clean_.writes));
  for (int write = 1; write <= clean_.writes; ++write) {
    resetGame();
    points = Points{};
    points.failWriteAt = write;
    routeThroughPoints();
    const std::string& file = clean_.written[write - 1];
    check("write " + std::to_string(write) + " to " + file,
          clean_.writtenInCommit[write - 1] ? afterTheReplacements(file) : Outcome::refused);
  }
  for (int flush = 1; flush <= static_cast<int>(clean_.flushed.size()); ++flush) {
    const std::string& what = clean_.flushed[flush - 1];
    const bool file = what.find(".updtmp") != std::string::npos;  // not a folder
    resetGame();
    points = Points{};
    points.failFlushAt = flush;
    routeThroughPoints();
    check("flush of " + what, !file                                ? Outcome::completed
                              : clean_.flushedInCommit[flush - 1] ? afterTheReplacements(what)
                                                                  : Outcome::refused);
  }
  std::printf("full-disk points tried: %d writes and %zu flushes; %d refused with the write "
              "error, %d completed with the old stamp kept, %d completed\n",
              clean_.writes, clean_.flushed.size(), counts[Outcome::refused],
              counts[Outcome::stampKept], counts[Outcome::completed]);
}

TEST_F(InstallationPoints, ASignalCancelsUntilTheFirstReplacementAndNeverStopsTheCommit) {
  int cancelled = 0, completed = 0;
  for (const int signal : {SIGHUP, SIGTERM, SIGQUIT}) {
    for (int point = 1; point <= static_cast<int>(clean_.kinds.size()); ++point) {
      const std::string label = std::string(strsignal(signal)) + " at the " +
                                clean_.kinds[point - 1] + " of point " + std::to_string(point);
      resetGame();
      points = Points{};
      points.signalAt = point;
      points.signal = signal;
      routeThroughPoints();
      const std::vector<std::string> events = installEvents();
      const bool beforeTheCommit = point < clean_.firstReplacement;
      expectWholly(beforeTheCommit, events, label);
      // A cancel shows no box.
      EXPECT_EQ(std::count_if(events.begin(), events.end(),
                              [](const std::string& e) { return e.rfind("error:", 0) == 0; }),
                0)
          << label;
      ++(beforeTheCommit ? cancelled : completed);
    }
  }
  std::printf("signals tried: %d cancelled, %d completed\n", cancelled, completed);
}

TEST_F(InstallationPoints, ACancelDuringASlowFlushIsHonouredUntilTheFirstReplacement) {
  int cancelled = 0;
  std::vector<std::string> flushed = clean_.flushed;
  std::sort(flushed.begin(), flushed.end());
  flushed.erase(std::unique(flushed.begin(), flushed.end()), flushed.end());
  for (const std::string& what : flushed) {
    // The cancel comes at the first flush of `what`: honoured before the first replacement.
    const std::size_t first =
        std::find(clean_.flushed.begin(), clean_.flushed.end(), what) - clean_.flushed.begin();
    const bool staged = !clean_.flushedInCommit[first];
    resetGame();
    points = Points{};
    points.cancelAtFlushOf = what;
    routeThroughPoints();
    expectWholly(staged, installEvents(), "a cancel during the flush of " + what);
    cancelled += staged;
  }
  std::printf("slow flushes tried: %zu, %d of them cancelled\n", flushed.size(), cancelled);
}

// ---- Thread starts ---------------------------------------------------------------------------

struct ThreadFaults {
  std::atomic<int> starts{0};
  int failAt = 0;         ///< the start (1-based) that fails; 0: none
  bool failLater = false;  ///< every start after it fails as well
  const char* outOfMemory = nullptr;  ///< threads of this role run out of memory at once
} threadFaults;

class ThreadStarts : public InstallationPoints {
 protected:
  void SetUp() override {
    InstallationPoints::SetUp();
    platform::threadStartHooks() = {
        [](const char*) {
          const int start = ++threadFaults.starts;
          return !(start == threadFaults.failAt ||
                   (threadFaults.failLater && threadFaults.failAt > 0 &&
                    start > threadFaults.failAt));
        },
        [](const char* role) {
          if (threadFaults.outOfMemory && std::string(role) == threadFaults.outOfMemory) {
            throw std::bad_alloc();
          }
        }};
  }
  void TearDown() override { platform::threadStartHooks() = {}; }

  void arrange(int failAt, bool failLater, const char* outOfMemory) {
    resetGame();
    points = Points{};
    routeThroughPoints();
    threadFaults.starts = 0;
    threadFaults.failAt = failAt;
    threadFaults.failLater = failLater;
    threadFaults.outOfMemory = outOfMemory;
  }
};

TEST_F(ThreadStarts, AnyThreadThatCannotStartLeavesItsWorkToTheOneThatAsked) {
  arrange(0, false, nullptr);
  ASSERT_TRUE(install());
  const int starts = threadFaults.starts;
  ASSERT_GE(starts, 4);  // the decoder, the flusher, compressors, a remover
  for (const bool failLater : {false, true}) {
    for (int failAt = 1; failAt <= starts; ++failAt) {
      arrange(failAt, failLater, nullptr);
      expectWholly(false, installEvents(),
                   "thread start " + std::to_string(failAt) + (failLater ? " and later" : ""));
    }
  }
  std::printf("thread starts failed: each of %d, alone and with every later one\n", starts);
}

struct OutOfMemoryCase {
  const char* role;
  bool completes;  ///< the installation completes all the same
};

TEST_F(ThreadStarts, MemoryRunningOutOnAThreadIsTheInstallationsFailure) {
  const OutOfMemoryCase cases[] = {
      {"decoder", false}, {"flusher", false}, {"compressor", false},
      // A removal's failure is ignored anyway; the worker removes that share itself.
      {"remover", true}};
  for (const OutOfMemoryCase& c : cases) {
    arrange(0, false, c.role);
    const std::vector<std::string> events = installEvents();
    expectWholly(!c.completes, events, std::string("out of memory on the ") + c.role);
    if (!c.completes) {
      EXPECT_EQ(std::count(events.begin(), events.end(), "error: Unknown error"), 1) << c.role;
    }
  }
}

}  // namespace
