// A file's bytes mapped read-only, for readers that want them in place: an archive's central
// directory, a package handed to the installer's worker. Every page touched counts as resident
// memory until it is dropped again (mapped_file_posix.cpp, mapped_file_win32.cpp).
#pragma once

#include <filesystem>
#include <string_view>

#include "tools/files/file_chunks.h"

namespace tools {

class MappedFile {
 public:
  /// Maps the whole file. Raises FileReadError.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

  /// Gives the pages touched so far back to the system: touched again, they are read anew
  /// from the file, so the mapping only holds what was read since the last call.
  void dropResidentPages() const;

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tools
