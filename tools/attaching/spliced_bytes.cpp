// Spliced bytes: adjacent held bytes are kept as one piece, so that fields written into a
// header after the pieces behind it were added still lie in one string.
#include "tools/attaching/spliced_bytes.h"

#include <algorithm>
#include <stdexcept>

#include "platform/little_endian.h"

namespace tools {

// Keeps a long byte sequence as a list of pieces, each either held in memory or a range of a file
// that is opened again when its bytes are needed. Pieces are never empty, follow each other
// without gaps from offset 0, and their sizes add up to size_; lookups and slices depend on this.
// Fields can be loaded and stored only in held pieces, while slicing and writing pass through both
// kinds in order.
SplicedBytes::SplicedBytes(std::string held) {
  size_ = held.size();
  if (!held.empty()) pieces_.push_back({0, std::move(held), {}, 0, 0});
}

// Opens the file only to learn its size and to fail early if it cannot be read. The size is fixed
// here, and later reads ask for that many bytes.
SplicedBytes SplicedBytes::wholeFile(const std::filesystem::path& path) {
  const FileChunkReader opened(path, 0, std::nullopt, 1);
  SplicedBytes bytes;
  if (opened.fileSize() > 0) bytes.pieces_.push_back({0, {}, path, 0, opened.fileSize()});
  bytes.size_ = opened.fileSize();
  return bytes;
}

void SplicedBytes::append(std::string_view held) {
  if (held.empty()) return;
  // A new piece starts only behind a file piece or in an empty list; "abc" and then "de" make one
  // piece of five bytes.
  if (pieces_.empty() || pieces_.back().fromFile()) pieces_.push_back({size_, {}, {}, 0, 0});
  pieces_.back().held.append(held);
  size_ += held.size();
}

void SplicedBytes::append(const SplicedBytes& other) {
  for (const Piece& piece : other.pieces_) {
    if (!piece.fromFile()) {
      // Going through the other append merges held bytes across the seam, while file pieces keep
      // their file range and only get a new start.
      append(piece.held);
      continue;
    }
    pieces_.push_back({size_, {}, piece.file, piece.fileOffset, piece.fileSize});
    size_ += piece.fileSize;
  }
}

void SplicedBytes::appendZeros(std::uint64_t count) {
  append(std::string(static_cast<std::size_t>(count), '\0'));
}

std::size_t SplicedBytes::heldPiece(std::uint64_t at, std::uint64_t count) const {
  // Finds the first piece that starts beyond the offset and steps back one. With starts 0, 10 and
  // 110, offset 112 gives the third piece.
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                      [](std::uint64_t offset, const Piece& piece) { return offset < piece.start; });
  if (after == pieces_.begin()) throw std::out_of_range("no bytes at offset " + std::to_string(at));
  const Piece& piece = *(after - 1);
  // The whole range must lie in one held piece; a field that runs into the next piece is refused
  // too.
  if (piece.fromFile() || at + count > piece.start + piece.size()) {
    throw std::out_of_range("the bytes at offset " + std::to_string(at) + " are not held in memory");
  }
  return static_cast<std::size_t>(after - 1 - pieces_.begin());
}

std::uint64_t SplicedBytes::load(std::uint64_t at, int width) const {
  const Piece& piece = pieces_[heldPiece(at, static_cast<std::uint64_t>(width))];
  return platform::loadLittleEndian(reinterpret_cast<const unsigned char*>(piece.held.data()) + (at - piece.start),
                                    width);
}

void SplicedBytes::store(std::uint64_t at, std::uint64_t value, int width) {
  Piece& piece = pieces_[heldPiece(at, static_cast<std::uint64_t>(width))];
  platform::storeLittleEndian(piece.held, static_cast<std::size_t>(at - piece.start), value, width);
}

std::string SplicedBytes::slice(std::uint64_t at, std::uint64_t count) const {
  std::string out;
  // A range past the end is shortened, so the result may have fewer bytes than asked for, or none.
  const std::uint64_t end = std::min(size_, at + count);
  for (const Piece& piece : pieces_) {
    // With pieces 0 to 10 and 10 to 110, a slice of 5 at offset 8 takes 2 bytes from the first and
    // 3 from the second.
    const std::uint64_t from = std::max(at, piece.start), to = std::min(end, piece.start + piece.size());
    if (from >= to) continue;
    if (!piece.fromFile()) {
      out.append(piece.held, static_cast<std::size_t>(from - piece.start), static_cast<std::size_t>(to - from));
      continue;
    }
    FileChunkReader reader(piece.file, piece.fileOffset + (from - piece.start), to - from);
    copyChunks(reader, [&](std::string_view bytes) { out.append(bytes); });
  }
  return out;
}

void SplicedBytes::write(const install::ByteSink& sink, std::size_t chunkSize) const {
  for (const Piece& piece : pieces_) {
    if (!piece.fromFile()) {
      // A held piece reaches the sink in one call however long it is; chunkSize bounds only the
      // file reads.
      sink(piece.held);
      continue;
    }
    FileChunkReader reader(piece.file, piece.fileOffset, piece.fileSize, chunkSize);
    copyChunks(reader, sink);
  }
}

std::string SplicedBytes::toString() const { return slice(0, size_); }

}  // namespace tools
