// Bytes laid out as pieces: some held in memory, some ranges of files on disk that are read
// only while the bytes are written, so that an installer carrying a package of any size is made
// without holding the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "package/byte_sink.h"
#include "tools/files/file_chunks.h"

namespace tools {

class SplicedBytes {
 public:
  SplicedBytes() = default;
  SplicedBytes(std::string held);  // NOLINT: held bytes stand wherever spliced ones may
  SplicedBytes(const char* held) : SplicedBytes(std::string(held)) {}  // NOLINT

  /// The whole file at `path`, as it is when the bytes are written. Raises FileReadError when
  /// it cannot be opened or is no regular file.
  static SplicedBytes wholeFile(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }

  void append(std::string_view held);
  void append(const std::string& held) { append(std::string_view(held)); }
  void append(const SplicedBytes& other);
  void appendZeros(std::uint64_t count);

  /// The little-endian number of `width` bytes at `at`. Raises std::out_of_range unless they
  /// lie in bytes held in memory.
  std::uint64_t load(std::uint64_t at, int width) const;
  /// Stores `value` as `width` little-endian bytes at `at`. Raises std::out_of_range unless
  /// they lie in bytes held in memory.
  void store(std::uint64_t at, std::uint64_t value, int width);

  /// The `count` bytes from `at` (fewer at the end). Raises FileReadError when a file cannot be
  /// read or has become shorter than its range.
  std::string slice(std::uint64_t at, std::uint64_t count) const;

  /// Hands every byte to `sink` in order, ranges of files read in pieces of at most
  /// `chunkSize` bytes. Raises FileReadError as slice does, and what `sink` raises.
  void write(const install::ByteSink& sink, std::size_t chunkSize = CHUNK_SIZE) const;

  /// Every byte in memory: for small images and the tests.
  std::string toString() const;

 private:
  struct Piece {
    std::uint64_t start = 0;  ///< offset of its first byte in the whole
    std::string held;
    std::filesystem::path file;  ///< empty for held bytes
    std::uint64_t fileOffset = 0;
    std::uint64_t fileSize = 0;

    bool fromFile() const { return !file.empty(); }
    std::uint64_t size() const { return fromFile() ? fileSize : held.size(); }
  };

  /// The index of the held piece that holds [at, at + count); raises std::out_of_range when
  /// none does.
  std::size_t heldPiece(std::uint64_t at, std::uint64_t count) const;

  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace tools
