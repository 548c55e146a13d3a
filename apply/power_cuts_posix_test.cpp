// Power cuts, modelled. A process that dies leaves the file system as it was at that moment; a
// power cut also loses what was not yet written through to the disk. One whole installation
// runs with every file operation recorded through the system-call table; after each one the
// test derives the folders a power cut there could leave, under the rules Linux's file
// systems promise:
//  - a file's content is on the disk once the file is flushed; before, the new content may be
//    lost (the file then holds what was last flushed, or nothing if it never was);
//  - a folder's entries (creations, renames, links, removals) are on the disk once the folder
//    is flushed; before, they may be lost, and one folder's may be kept while another's are lost.
// Each such folder is then given to the start-up recovery, after which every file of the game
// must be wholly old or wholly new, all of them alike, and the version stamp never newer than
// the files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "apply/commit.h"
#include "apply/installation.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "package/payload_write.h"
#include "platform/posix/system_calls.h"
#include "resources/resource_ids.h"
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

/// One file as the file system holds it: which file (its inode) under which name.
using Entries = std::map<std::string, ino_t>;  // path in the game folder -> inode

/// What the disk and the running system hold after one operation.
struct Moment {
  std::string operation;
  Entries current;                        ///< every name as the running system sees it
  std::map<std::string, Entries> flushedFolders;  ///< each folder's entries as last flushed
  std::map<ino_t, std::string> flushedContent;    ///< each file's content as last flushed
  /// The names each change of a folder's entries (a rename, a link, a removal) touched since
  /// that folder was last flushed, one list per change.
  std::vector<std::vector<std::string>> unflushedChanges;
};

/// The recorder: the game folder's state after each operation, and the content of every file
/// seen (files are kept alive by a link outside the game, so no inode number is used twice).
struct Recorder {
  fs::path game, keep;
  std::vector<Moment> moments;
  std::map<ino_t, std::string> content;  ///< each inode's content when last seen
  std::map<std::string, Entries> flushedFolders;
  std::map<ino_t, std::string> flushedContent;
  std::map<int, std::string> opened;  ///< descriptors opened to be flushed, by path
  std::map<std::string, std::vector<std::vector<std::string>>> unflushed;  ///< by folder
  bool recording = false;
  /// The removers and the flusher call in from threads of their own.
  std::mutex lock;

  static std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
  }

  /// The game's files now, each read and kept alive.
  Entries look() {
    Entries entries;
    std::error_code failed;
    for (fs::recursive_directory_iterator item(game, failed), end; !failed && item != end;
         item.increment(failed)) {
      if (!item->is_regular_file()) continue;
      struct stat status;
      if (::stat(item->path().c_str(), &status) != 0) continue;
      const std::string name = fs::relative(item->path(), game).generic_string();
      entries[name] = status.st_ino;
      content[status.st_ino] = testing_support::readFile(item->path());
      const fs::path kept = keep / std::to_string(status.st_ino);
      if (!fs::exists(kept)) ::link(item->path().c_str(), kept.c_str());
    }
    return entries;
  }

  static Entries inFolder(const Entries& entries, const std::string& folder) {
    Entries found;
    for (const auto& [name, inode] : entries) {
      if (folderOf(name) == folder) found[name] = inode;
    }
    return found;
  }

  /// Runs one file operation and notes the state after it (`names` are the entries it changes,
  /// as the system call gets them, relative to the game folder). No other thread's operation
  /// comes between the two: the removers run at once, and a file one of them removes must not
  /// vanish while the state is read.
  template <class Operation>
  int record(const std::string& operation, const std::vector<std::string>& names,
             Operation perform) {
    std::lock_guard<std::mutex> hold(lock);
    const int result = perform();
    if (recording) note(operation, names);
    return result;
  }

  /// Called with the lock held.
  void note(const std::string& operation, const std::vector<std::string>& names = {}) {
    if (!names.empty()) {
      std::vector<std::string> change;
      for (const std::string& name : names) {
        change.push_back(fs::path(name).lexically_normal().generic_string());
      }
      unflushed[folderOf(change.front())].push_back(change);
    }
    std::vector<std::vector<std::string>> changes;
    for (const auto& [folder, list] : unflushed) {
      changes.insert(changes.end(), list.begin(), list.end());
    }
    moments.push_back({operation, look(), flushedFolders, flushedContent, changes});
  }

  /// Flushes `file` (a descriptor `open` noted, for a path relative to the game folder) and
  /// notes what is then on the disk.
  int flush(int file) {
    std::lock_guard<std::mutex> hold(lock);
    const int result = ::fsync(file);
    if (result != 0 || !recording) return result;
    const Entries now = look();
    const std::string name = fs::path(opened[file]).lexically_normal().generic_string();
    if (fs::is_directory(game / name)) {
      const std::string folder = name == "." || name.empty() ? "." : name;
      flushedFolders[folder] = inFolder(now, folder);
      unflushed.erase(folder);
    } else if (now.count(name)) {
      flushedContent[now.at(name)] = content[now.at(name)];
    }
    note("flush " + name);
    return result;
  }
} recorder;

void routeThroughRecorder() {
  auto& calls = systemCalls();
  calls.rename = [](const char* from, const char* to) {
    return recorder.record(std::string("rename ") + from + " -> " + to, {from, to},
                           [&] { return std::rename(from, to); });
  };
  calls.unlink = [](const char* path) {
    return recorder.record(std::string("remove ") + path, {path}, [&] { return ::unlink(path); });
  };
  calls.link = [](const char* existing, const char* name) {
    return recorder.record(std::string("link ") + existing + " -> " + name, {name},
                           [&] { return ::link(existing, name); });
  };
  calls.fclose = [](std::FILE* stream) {
    return recorder.record("close", {}, [&] { return std::fclose(stream); });
  };
  calls.open = [](const char* path, int flags) {
    const int file = ::open(path, flags);
    std::lock_guard<std::mutex> hold(recorder.lock);
    recorder.opened[file] = path;
    return file;
  };
  calls.fsync = [](int file) { return recorder.flush(file); };
}

/// A folder the power cut could leave: for each folder, its entries as flushed or as they
/// were, with the names of one change (`lostChange`, when given) as flushed while the later
/// changes of its folder are kept; for each file, its content as flushed (or nothing) or as
/// it was.
Files stateAfterPowerCut(const Moment& moment, const std::set<std::string>& lostFolders,
                         const std::vector<std::string>& lostChange, bool contentLost) {
  Entries entries;
  std::set<std::string> folders;
  for (const auto& [name, inode] : moment.current) folders.insert(Recorder::folderOf(name));
  for (const auto& [folder, flushed] : moment.flushedFolders) folders.insert(folder);
  for (const std::string& folder : folders) {
    const auto flushed = moment.flushedFolders.find(folder);
    const Entries kept = lostFolders.count(folder) && flushed != moment.flushedFolders.end()
                             ? flushed->second
                             : Recorder::inFolder(moment.current, folder);
    entries.insert(kept.begin(), kept.end());
  }
  for (const std::string& lostName : lostChange) {
    const auto flushed = moment.flushedFolders.find(Recorder::folderOf(lostName));
    const Entries none;
    const Entries& before = flushed != moment.flushedFolders.end() ? flushed->second : none;
    if (before.count(lostName)) {
      entries[lostName] = before.at(lostName);
    } else {
      entries.erase(lostName);
    }
  }
  Files files;
  for (const auto& [name, inode] : entries) {
    const auto flushed = moment.flushedContent.find(inode);
    if (contentLost) {
      files[name] = flushed != moment.flushedContent.end() ? flushed->second : "";
    } else {
      files[name] = recorder.content.at(inode);
    }
  }
  return files;
}

bool isGameFile(const std::string& name) { return name.find(".upd") == std::string::npos; }

class PowerCuts : public testing::Test {
 protected:
  void SetUp() override {
    auto& calls = systemCalls();
    calls.findResource = [](const char* type, unsigned id) {
      return std::string(type) == install::PATCHDATA_TYPE && id == IDR_PATCHDATA
                 ? resource_
                 : platform::ResourceView{};
    };
  }

  static void makeGame() {
    writeFile("game/zorva.exe", "old exe");
    writeFile("game/data/game.ini", "old ini");
    writeFile("game/data/obsolete.txt", "obsolete");
    writeFile("game/curver.txt", "14\nonline");
    ASSERT_TRUE(testing_support::makeZip("game/data/pack.zip", {{"Textures/Stone.dds", "old stone"},
                                                                 {"keep.txt", "kept"}}));
  }

  static std::string package() {
    install::PayloadDescription d;
    d.version = 15;
    d.files = {{"zorva.exe", "new exe"}, {"data\\game.ini", "new ini"}, {"data\\new.map", "map"}};
    d.archives = {{"data\\pack.zip", {{"textures/stone.dds", "new stone"}}, {}}};
    d.deletedFiles = {"data\\obsolete.txt"};
    return testing_support::smallPackage(d);
  }

  bool install() {
    testing_support::ScriptedUser user({true});
    const fs::path previous = fs::current_path();
    fs::current_path("game");
    installation_.outcome = {};
    install::UpdateWorker(user, installation_);
    fs::current_path(previous);
    return installation_.outcome.end == install::InstallOutcome::End::succeeded;
  }

  /// What is wrong with the game after the recovery, or "".
  std::string wholeness(const Files& now) {
    bool anyOld = false;
    std::string anyNew;
    std::set<std::string> names;
    for (const auto& [name, content] : before_) names.insert(name);
    for (const auto& [name, content] : after_) names.insert(name);
    // Staging files of a run cut short before its commit stay, as after any crash (the next
    // run writes them anew); a journal or a backup must not.
    for (const auto& [name, content] : now) {
      if (!isGameFile(name) && name.find(".updtmp") == std::string::npos) {
        return name + " is left behind";
      }
    }
    for (const std::string& name : names) {
      if (name == "curver.txt" || !isGameFile(name)) continue;
      const Files::const_iterator was = before_.find(name), will = after_.find(name),
                                  is = now.find(name);
      const auto same = [&](Files::const_iterator expected, const Files& in) {
        return expected == in.end() ? is == now.end()
                                    : is != now.end() && is->second == expected->second;
      };
      const bool old = same(was, before_), fresh = same(will, after_);
      if (!old && !fresh) return name + " is neither old nor new";
      if (old && !fresh) anyOld = true;
      if (fresh && !old) anyNew = name;
    }
    if (anyOld && !anyNew.empty()) return "the game is part old, part new: " + anyNew + " is new";
    const auto stamp = now.find("curver.txt");
    if (stamp == now.end()) return "curver.txt is missing";
    if (stamp->second != before_.at("curver.txt") && stamp->second != after_.at("curver.txt")) {
      return "curver.txt is neither old nor new";
    }
    if (stamp->second == after_.at("curver.txt") && anyOld) {
      return "the stamp is newer than the files";
    }
    return "";
  }

  testing_support::TestFolder folder_;
  platform::posix::ScopedSystemCalls restoreCalls_;
  testing_support::TestInstallation installation_;
  Files before_, after_;
  static std::string package_;
  static platform::ResourceView resource_;
};

std::string PowerCuts::package_;
platform::ResourceView PowerCuts::resource_;

TEST_F(PowerCuts, EveryStateAPowerCutCanLeaveIsWhollyOldOrNewAfterTheRecovery) {
  makeGame();
  package_ = package();
  resource_ = {true, reinterpret_cast<const unsigned char*>(package_.data()),
               static_cast<std::uint32_t>(package_.size())};
  before_ = snapshot("game");
  fs::create_directory("keep");
  recorder.moments.clear();
  recorder.content.clear();
  recorder.flushedFolders.clear();
  recorder.flushedContent.clear();
  recorder.game = fs::absolute("game");
  recorder.keep = fs::absolute("keep");
  // Before the installation, everything is on the disk.
  const Entries start = recorder.look();
  for (const auto& [name, inode] : start) {
    recorder.flushedFolders[Recorder::folderOf(name)][name] = inode;
    recorder.flushedContent[inode] = recorder.content[inode];
  }
  recorder.recording = true;
  routeThroughRecorder();
  ASSERT_TRUE(install());
  recorder.recording = false;
  after_ = snapshot("game");
  ASSERT_EQ(after_.at("curver.txt"), "15\r\nonline");

  int states = 0, recovered = 0;
  for (std::size_t point = 0; point < recorder.moments.size(); ++point) {
    const Moment& moment = recorder.moments[point];
    std::set<std::string> folders;
    for (const auto& [folder, entries] : moment.flushedFolders) folders.insert(folder);
    // Every folder's entries kept, every folder's lost, or one folder's lost alone; or one
    // change of a folder's entries lost while the later ones are kept.
    using Loss = std::pair<std::set<std::string>, std::vector<std::string>>;
    std::vector<Loss> losses = {{{}, {}}, {folders, {}}};
    for (const std::string& folder : folders) losses.push_back({{folder}, {}});
    for (const std::vector<std::string>& change : moment.unflushedChanges) {
      losses.push_back({{}, change});
    }
    for (const auto& [lost, lostChange] : losses) {
      for (const bool contentLost : {false, true}) {
        const Files cut = stateAfterPowerCut(moment, lost, lostChange, contentLost);
        fs::remove_all("cut");
        for (const auto& [name, content] : cut) writeFile("cut/" + name, content);
        fs::create_directories("cut");
        const fs::path previous = fs::current_path();
        fs::current_path("cut");
        const install::CommitRecovery recovery = install::recoverInterruptedCommit();
        fs::current_path(previous);
        recovered += recovery.kind != install::CommitRecovery::Kind::none;
        std::string label = "power cut after " + moment.operation + " (operation " +
                            std::to_string(point + 1) + ")";
        for (const std::string& folder : lost) label += ", entries of " + folder + " lost";
        if (!lostChange.empty()) label += ", the change of " + lostChange.back() + " alone lost";
        if (contentLost) label += ", unflushed content lost";
        EXPECT_EQ(wholeness(snapshot("cut")), "") << label;
        ++states;
      }
    }
  }
  std::printf("power cuts: %zu operations, %d states, %d of them recovered from a journal\n",
              recorder.moments.size(), states, recovered);
}

}  // namespace
