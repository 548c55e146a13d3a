// Staging files, the commit, the deletion section and the discard.
#include "apply/staging.h"

#include <exception>
#include <future>
#include <set>
#include <vector>

#include "package/install_signals.h"
#include "package/target_names.h"
#include "platform/platform.h"

namespace install {

namespace {

/// Threads that remove the deletion section's files, the worker's own included.
constexpr std::size_t REMOVERS = 4;

/// Writes the file's content as the payload hands it out, piece by piece.
void writeStagingFile(const std::string& name, PayloadReader& reader,
                      const MessageTable& messages) {
  platform::OutputFile file;
  if (!file.open(name)) throw InstallError::writeError(messages);
  const std::uint32_t size = reader.readU32();
  reader.readBlock(size, [&](ByteView piece) {
    if (!file.write(piece.data, piece.size)) throw InstallError::writeError(messages);
  });
  if (!file.close()) throw InstallError::writeError(messages);
}

/// The folder part of a payload name: up to its last backslash, or "" for the current folder.
std::string folderOf(const std::string& name) {
  const std::size_t separator = name.find_last_of('\\');
  return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

}  // namespace

std::string stagingName(const std::string& target) { return target + STAGING_SUFFIX; }

void stageWholeFiles(PayloadReader& reader, const Installation& installation,
                     StagingList& staging, StagingFlusher* flusher) {
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    if (installation.flags.cancelRequested.load()) throw InstallAbort::cancelled();
    const std::string staged = stagingName(name);
    // Listed before anything is created, so the discard covers a half-written file too.
    staging.push_back(name);
    createParentFolders(staged);
    writeStagingFile(staged, reader, installation.messages);
    if (flusher) flusher->flushLater(staged);
  }
}

void createParentFolders(const std::string& path) {
  for (std::size_t separator = path.find('\\'); separator != std::string::npos;
       separator = path.find('\\', separator + 1)) {
    if (separator == 0) continue;                   // an empty prefix names nothing
    if (path[separator - 1] == ':') continue;       // a drive, never created
    platform::createFolder(path.substr(0, separator));
  }
}

void commitStaging(const StagingList& staging, const MessageTable& messages,
                   StagingFlusher* flusher) {
  StagingFlusher commitsOwn;
  StagingFlusher& flushes = flusher ? *flusher : commitsOwn;
  // Flushes begun early end before the commit touches any file.
  flushes.waitForQueued();
  // A target named twice (its two staging files were one), or one that cannot be replaced,
  // would stop the commit halfway with the game partly updated: both are found before
  // anything is replaced.
  TargetNames targets;
  for (const std::string& target : staging) {
    if (!targets.add(target) || !platform::canReplace(target)) {
      throw InstallAbort::unknownError();
    }
  }
  // Every staging file reaches the disk before its target is given up for it, so that a
  // power cut after the renames cannot leave a target empty. A disk that turns out full
  // only now (space reserved late) is a write error while nothing is replaced.
  std::vector<std::string> stagingFiles;
  for (const std::string& target : staging) stagingFiles.push_back(stagingName(target));
  if (!flushes.flushRemaining(stagingFiles)) throw InstallError::writeError(messages);
  std::set<std::string> folders;
  for (const std::string& target : staging) {
    if (!platform::replaceFile(stagingName(target), target)) {
      throw InstallAbort::unknownError();
    }
    folders.insert(folderOf(target));
  }
  for (const std::string& folder : folders) platform::flushFolderToDisk(folder);
}

DeletionList readDeletionSection(PayloadReader& reader) {
  DeletionList names;
  for (std::string name = reader.readName(); !name.empty(); name = reader.readName()) {
    names.push_back(std::move(name));
  }
  return names;
}

void deleteListedFiles(const DeletionList& names) {
  // A removal may wait on the disk (a file system that discards or journals freed blocks as
  // it goes, a network share), so a few run at once to overlap those waits. The order does
  // not matter, and failures are ignored.
  const auto removeShare = [&names](std::size_t share) {
    for (std::size_t i = share; i < names.size(); i += REMOVERS) platform::removeFile(names[i]);
  };
  std::vector<std::future<void>> helpers;
  for (std::size_t share = 1; share < REMOVERS && share < names.size(); ++share) {
    try {
      helpers.push_back(std::async(std::launch::async, removeShare, share));
    } catch (const std::exception&) {
      removeShare(share);  // no thread to be had: this one does that share too
    }
  }
  removeShare(0);
  for (std::future<void>& helper : helpers) helper.wait();
}

void discardStaging(const StagingList& staging) {
  for (const std::string& target : staging) platform::removeFile(stagingName(target));
}

}  // namespace install
