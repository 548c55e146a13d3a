// A fresh temporary folder that is the current folder while a test runs; removed afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "package/payload_reader.h"
#include "package/payload_source.h"

namespace testing_support {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// Writes a file (creating its folders); `name` uses '/' separators.
void writeFile(const std::filesystem::path& name, const std::string& content);

/// The file's bytes; throws when it cannot be read.
std::string readFile(const std::filesystem::path& name);

/// Every regular file under `root` by its '/'-separated relative name, with its content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

/// A payload held in memory with a reader at its first byte. The source hands it out in
/// pieces of `pieceSize` bytes, so that tests can make every read cross a piece's end.
struct PayloadInMemory {
  explicit PayloadInMemory(std::string payload, std::uint32_t pieceSize = 0xFFFFFFFFu)
      : source(std::move(payload), pieceSize), reader(source) {}
  install::MemoryPayloadSource source;
  install::PayloadReader reader;
};

}  // namespace testing_support
