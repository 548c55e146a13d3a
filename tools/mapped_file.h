// A file's bytes mapped read-only, so that large game files and archives are compared and
// read without copying them into memory first. Linux only, as the tools that use it.
#pragma once

#include <filesystem>
#include <string_view>

#include "tools/file_chunks.h"

namespace tools {

class MappedFile {
 public:
  /// Maps the whole file. Raises FileReadError.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tools
