// Contents read piece by piece into a buffer of bounded size, never whole: ranges of files on
// disk, bytes in memory, and two such streams compared. The file reading is per system
// (file_chunks_posix.cpp, file_chunks_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "package/byte_sink.h"

namespace tools {

/// The most bytes a reader holds at once unless told otherwise.
inline constexpr std::size_t CHUNK_SIZE = 1u << 20;

/// Raised when a file cannot be opened, sized, mapped or read; the message names the file and
/// the system's reason.
struct FileReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Bytes handed out in order, a piece at a time.
class ChunkReader {
 public:
  virtual ~ChunkReader() = default;
  /// The next piece, valid until the next call; empty once every byte has been handed out (and
  /// on every call after that). Raises what reading the source raises.
  virtual std::string_view next() = 0;
};

/// A range of a file on disk, read into one buffer.
class FileChunkReader final : public ChunkReader {
 public:
  /// Opens `path` for the `size` bytes from `offset` (up to the file's end when no size is
  /// given), to be read in pieces of at most `chunkSize` bytes. Raises FileReadError when the
  /// file cannot be opened, is no regular file, or ends before the range does.
  explicit FileChunkReader(const std::filesystem::path& path, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt,
                           std::size_t chunkSize = CHUNK_SIZE);
  ~FileChunkReader() override;
  FileChunkReader(const FileChunkReader&) = delete;
  FileChunkReader& operator=(const FileChunkReader&) = delete;

  /// The file's size when it was opened.
  std::uint64_t fileSize() const { return fileSize_; }

  /// Raises FileReadError when reading fails or the file has become shorter than the range.
  std::string_view next() override;

 private:
  std::filesystem::path path_;
  std::intptr_t file_ = -1;  ///< the descriptor, or on Windows the handle
  std::uint64_t fileSize_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t end_ = 0;
  std::string buffer_;
};

/// Opens `path` for reading and closes it again at once: "" when that works, else the
/// system's reason why it does not.
std::string openFailure(const std::filesystem::path& path);

/// Bytes in memory, handed out in pieces of at most `chunkSize` bytes.
class MemoryChunkReader final : public ChunkReader {
 public:
  explicit MemoryChunkReader(std::string_view bytes, std::size_t chunkSize = CHUNK_SIZE)
      : bytes_(bytes), chunkSize_(chunkSize ? chunkSize : 1) {}
  std::string_view next() override;

 private:
  std::string_view bytes_;
  std::size_t chunkSize_;
};

/// Another reader, opened by `open`, whose failures (its opening's too) reach `onFailure`
/// inside the handler, where it raises them in other words, e.g. naming what is read: it may
/// take the failure up with `try { throw; } catch (...)`. When it returns, the failure goes
/// on as it was.
class GuardedChunkReader final : public ChunkReader {
 public:
  GuardedChunkReader(const std::function<std::unique_ptr<ChunkReader>()>& open,
                     std::function<void()> onFailure);
  std::string_view next() override;

 private:
  std::function<void()> onFailure_;
  std::unique_ptr<ChunkReader> inner_;
};

/// True when both readers hand out the same bytes; stops at the first difference. Raises what
/// either raises.
bool sameChunks(ChunkReader& a, ChunkReader& b);

/// Hands every piece of `reader` to `sink`; returns the number of bytes. Raises what either
/// raises.
std::uint64_t copyChunks(ChunkReader& reader, const install::ByteSink& sink);

}  // namespace tools
