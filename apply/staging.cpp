// Staging files, the commit, the deletion section and the discard.
#include "apply/staging.h"

#include <atomic>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "package/install_signals.h"
#include "package/target_names.h"
#include "platform/platform.h"
#include "platform/thread_start.h"

namespace install {

namespace {

/// Threads that remove the deletion section's files, the worker's own included.
constexpr std::size_t REMOVERS = 4;

/// The folder part of a payload name: up to its last backslash, or "" for the current folder.
std::string folderOf(const std::string& name) {
  const std::size_t separator = name.find_last_of('\\');
  return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

}  // namespace

std::string stagingName(const std::string& target) { return target + STAGING_SUFFIX; }

void writeStagingFile(const std::string& staged, const MessageTable& messages,
                      const std::function<void(const PieceWriter& write)>& produce) {
  const auto failed = [&](FileOperation operation, std::error_code reason) {
    return InstallError::writeError(messages, {operation, staged, reason});
  };
  platform::OutputFile file;
  if (const std::error_code reason = file.open(staged)) throw failed(FileOperation::create, reason);
  produce([&](ByteView piece) {
    if (const std::error_code reason = file.write(piece.data, piece.size)) {
      throw failed(FileOperation::write, reason);
    }
  });
  if (const std::error_code reason = file.close()) throw failed(FileOperation::write, reason);
}

void stageWholeFile(const std::string& name, RecordContent& content,
                    const Installation& installation, StagingList& staging,
                    StagingFlusher* flusher) {
  if (installation.flags.cancelRequested.load()) throw InstallAbort::cancelled();
  const std::string staged = stagingName(name);
  // Listed before anything is created, so the discard covers a half-written file too.
  staging.push_back(name);
  createParentFolders(staged);
  writeStagingFile(staged, installation.messages,
                   [&](const PieceWriter& write) { content.read(content.size(), write); });
  if (flusher) flusher->flushLater(staged);
}

void createParentFolders(const std::string& path) {
  for (std::size_t separator = path.find('\\'); separator != std::string::npos;
       separator = path.find('\\', separator + 1)) {
    if (separator == 0) continue;                   // an empty prefix names nothing
    if (path[separator - 1] == ':') continue;       // a drive, never created
    platform::createFolder(path.substr(0, separator));
  }
}

void commitStaging(const StagingList& staging, const Installation& installation,
                   StagingFlusher* flusher) {
  const std::atomic<bool>& cancel = installation.flags.cancelRequested;
  StagingFlusher commitsOwn;
  StagingFlusher& flushes = flusher ? *flusher : commitsOwn;
  // Flushes begun early end before the commit touches any file.
  flushes.waitForQueued(&cancel);
  // A target named twice (its two staging files were one), one that cannot be replaced, or a
  // staging entry that something else took the place of would stop the commit halfway with
  // the game partly updated: all are found before anything is replaced.
  TargetNames targets;
  for (const std::string& target : staging) {
    if (!targets.add(target)) throw InstallAbort::unknownError();
    if (const std::error_code reason = platform::whyNotReplaceable(target)) {
      throw InstallAbort::unknownError({FileOperation::replace, target, reason});
    }
    if (!platform::isRegularFile(stagingName(target))) throw InstallAbort::unknownError();
  }
  // Every staging file reaches the disk before its target is given up for it, so that a
  // power cut after the renames cannot leave a target empty. A disk that turns out full
  // only now (space reserved late) is a write error while nothing is replaced.
  std::vector<std::string> stagingFiles;
  for (const std::string& target : staging) stagingFiles.push_back(stagingName(target));
  if (std::optional<FileFailure> unflushed = flushes.flushRemaining(stagingFiles, &cancel)) {
    throw InstallError::writeError(installation.messages, std::move(*unflushed));
  }
  // The last moment a cancel leaves the game as it was; from the first replacement on, the
  // commit runs to its end, so that no cancel leaves the game half updated.
  if (cancel.load()) throw InstallAbort::cancelled();
  std::set<std::string> folders;
  for (const std::string& target : staging) {
    if (const std::error_code reason = platform::replaceFile(stagingName(target), target)) {
      throw InstallAbort::unknownError({FileOperation::replace, target, reason});
    }
    folders.insert(folderOf(target));
  }
  for (const std::string& folder : folders) platform::flushFolderToDisk(folder);
}

void deleteListedFiles(const DeletionList& names) {
  // A removal may wait on the disk (a file system that discards or journals freed blocks as
  // it goes, a network share), so a few run at once to overlap those waits. The order does
  // not matter, and failures are ignored.
  const auto removeShare = [&names](std::size_t share) {
    for (std::size_t i = share; i < names.size(); i += REMOVERS) platform::removeFile(names[i]);
  };
  // A share whose thread could not start, or ran out of memory, is left to this thread.
  std::atomic<bool> shareLeft[REMOVERS] = {};
  std::vector<std::thread> helpers;
  helpers.reserve(REMOVERS);  // no thread may be started that could not be kept for its join
  for (std::size_t share = 1; share < REMOVERS && share < names.size(); ++share) {
    try {
      helpers.push_back(platform::startThread(
          "remover", [&removeShare, share] { removeShare(share); },
          [&shareLeft, share] { shareLeft[share] = true; }));
    } catch (const std::system_error&) {
      shareLeft[share] = true;
    }
  }
  removeShare(0);
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t share = 1; share < REMOVERS && share < names.size(); ++share) {
    if (shareLeft[share]) removeShare(share);
  }
}

void discardStaging(const StagingList& staging) {
  for (const std::string& target : staging) {
    const std::string staged = stagingName(target);
    // Only a file can be one the installer wrote: a pipe or a device found under the staging
    // name (and refused) was there before and stays.
    if (platform::isRegularFile(staged)) platform::removeFile(staged);
  }
}

}  // namespace install
