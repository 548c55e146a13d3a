// Findings, and the RAM folder that lives as long as the fuzzing process.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

void fail(const char* what) {
  std::fprintf(stderr, "==fuzz== property broken: %s\n", what);
  std::abort();
}

namespace {
void removeRamFolder() {
  // File system errors land in `ignored` instead of being thrown, since an exception leaving an
  // exit handler ends in std::terminate.
  std::error_code ignored;
  std::filesystem::remove_all(ramFolder(), ignored);
}
}  // namespace

const std::string& ramFolder() {
  static const std::string folder = [] {
    char name[] = "/dev/shm/zpatch-fuzz-XXXXXX";
    if (!::mkdtemp(name)) fail("cannot make a folder under /dev/shm");
    return std::string(name);
  }();
  // Registered after `folder` is built: exit runs handlers and static destructors in reverse
  // order, so the removal still finds the string alive.
  static const bool cleanedAtExit = std::atexit(removeRamFolder) == 0;
  (void)cleanedAtExit;
  return folder;
}

void writeWholeFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) fail("cannot create a file in the RAM folder");
  const bool written = std::fwrite(data, 1, size, file) == size;
  // fclose is tested first so that a short write still closes the file; it also reports buffered
  // bytes that fail to flush.
  if (std::fclose(file) != 0 || !written) fail("cannot write a file in the RAM folder");
}

}  // namespace fuzz
