// File services on Windows: the ANSI calls, with paths passed unchanged.
#include <windows.h>

#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/read_stream.h"

namespace platform {

bool createFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool replaceFile(const std::string& staging, const std::string& target) {
  // One step: a failed replacement leaves the target whole. A read-only target is refused.
  return MoveFileExA(staging.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool entryExists(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

EntryKind entryKind(const std::string& path) {
  struct _stat status;
  if (_stat(path.c_str(), &status) != 0) return EntryKind::missing;
  return (status.st_mode & _S_IFDIR) ? EntryKind::folder : EntryKind::file;
}

std::optional<std::string> readTextFile(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "r");
  if (!stream) return std::nullopt;
  std::string content = readRest(stream);
  std::fclose(stream);
  return content;
}

OutputFile::~OutputFile() {
  if (stream_) std::fclose(stream_);
}

bool OutputFile::open(const std::string& path, Mode mode) {
  if (stream_) std::fclose(stream_);
  stream_ = std::fopen(path.c_str(), mode == Mode::binary ? "wb" : "w");
  return stream_ != nullptr;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
  if (!stream_) return false;
  return size == 0 || std::fwrite(bytes, size, 1, stream_) == 1;
}

bool OutputFile::close() {
  if (!stream_) return false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return std::fclose(stream) == 0;
}

bool setCurrentFolder(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

std::string currentFolder() {
  char buffer[400];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace platform
