// File ranges read with ReadFile at explicit offsets into one buffer, sized for the range when
// that is smaller; files are opened through the "\\?\" form of their paths, however deep.
#include "tools/files/file_chunks.h"

#include <windows.h>

#include <algorithm>

#include "tools/files/file_to_read_win32.h"
#include "tools/files/windows_reason_win32.h"

namespace tools {

namespace {

// The shared header stores the handle as an integer, which spares it windows.h.
HANDLE handleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

FileChunkReader::FileChunkReader(const std::filesystem::path& path, std::uint64_t offset,
                                 std::optional<std::uint64_t> size, std::size_t chunkSize)
    : path_(path), position_(offset) {
  // Raises by itself when opening fails, before there is a handle here to close.
  const FileToRead opened = openFileToRead(path);
  const HANDLE file = opened.handle;
  file_ = reinterpret_cast<std::intptr_t>(file);
  fileSize_ = opened.size;
  end_ = size ? offset + *size : std::max(fileSize_, offset);
  // end_ < offset means that the sum wrapped past 64 bits. The destructor does not run when the
  // constructor throws, so the handle is closed here.
  if (end_ > fileSize_ || end_ < offset) {
    CloseHandle(file);
    throw FileReadError("cannot read " + path.string() + ": it has " + std::to_string(fileSize_) +
                        " bytes, fewer than the " + std::to_string(end_) + " expected");
  }
  // Never larger than the range: 10 bytes wanted with the default chunk size take a buffer of 10.
  // At least 1 while the range has bytes, since an empty piece means the end.
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(chunkSize, 1), end_ - offset)));
}

FileChunkReader::~FileChunkReader() { CloseHandle(handleOf(file_)); }

std::string_view FileChunkReader::next() {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - position_));
  std::size_t got = 0;
  while (got < wanted) {
    const std::uint64_t at = position_ + got;
    // The 64-bit offset travels in two halves: 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile counts in 32 bits, and a piece of 4 GiB would narrow to 0; capped at 1 GiB, it
    // takes four rounds of the loop instead.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(wanted - got, 1u << 30));
    DWORD read = 0;
    // Reading at an offset on or behind the file's end fails with ERROR_HANDLE_EOF; that is let
    // through with read at 0, so the next check reports it as a shortened file.
    if (!ReadFile(handleOf(file_), &buffer_[got], asked, &read, &where) && GetLastError() != ERROR_HANDLE_EOF) {
      throw FileReadError("cannot read " + path_.string() + ": " + windowsReason(GetLastError()));
    }
    if (read == 0) {
      throw FileReadError("cannot read " + path_.string() + ": it became shorter while it was read");
    }
    got += read;
  }
  // Left alone when a read fails, so position_ always marks the end of the last piece handed out.
  position_ += got;
  return std::string_view(buffer_.data(), got);
}

std::string openFailure(const std::filesystem::path& path) {
  const HANDLE file = openForReading(path);
  if (file == INVALID_HANDLE_VALUE) return windowsReason(GetLastError());
  CloseHandle(file);
  return "";
}

}  // namespace tools
