// Staging files, the deletion section's removals and the discard; the commit is commit.cpp's.
#include "apply/staging.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "package/install_signals.h"
#include "platform/platform.h"
#include "platform/thread_start.h"

namespace install {

namespace {

/// Threads that remove the deletion section's files, the worker's own included.
constexpr std::size_t REMOVERS = 4;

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
                    StagingFlusher* flusher, CreatedFolders* created) {
  if (installation.flags.cancelRequested.load()) throw InstallAbort::cancelled();
  const std::string staged = stagingName(name);
  // Listed before anything is created, so the discard covers a half-written file too.
  staging.push_back(name);
  createParentFolders(staged, created);
  writeStagingFile(staged, installation.messages,
                   [&](const PieceWriter& write) { content.read(content.size(), write); });
  if (flusher) flusher->flushLater(staged);
}

void createParentFolders(const std::string& path, CreatedFolders* created) {
  for (std::size_t separator = path.find('\\'); separator != std::string::npos;
       separator = path.find('\\', separator + 1)) {
    if (separator == 0) continue;                   // an empty prefix names nothing
    if (path[separator - 1] == ':') continue;       // a drive, never created
    const std::string folder = path.substr(0, separator);
    if (platform::createFolder(folder) && created) created->push_back(folder);
  }
}

void removeCreatedFolders(const CreatedFolders& created) {
  for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
    platform::removeEmptyFolder(*folder);
  }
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
