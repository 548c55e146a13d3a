// make_patch's output files written through a descriptor, with an executable's mode when asked.
#include "tools/make_patch/patch_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/make_patch/scratch_folder.h"

namespace tools {

namespace fs = std::filesystem;

namespace {
// Reads errno, so it has to be called before any other library call can overwrite the value.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }
}  // namespace

OutputFile::OutputFile(const fs::path& path, bool executable) : path_(path) {
  // The mode counts only when this call creates the file, and the umask narrows it; a file that
  // already exists is emptied and keeps its mode.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
  if (descriptor < 0) throw PatchInputError(writeFailure(path, lastError()));
  file_ = descriptor;
}

OutputFile::~OutputFile() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

void OutputFile::write(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(static_cast<int>(file_), bytes.data() + done, bytes.size() - done);
    // A signal that arrives before any byte is written leaves `done` unchanged, so the same range
    // is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk instead of looping forever.
    if (wrote <= 0) throw PatchInputError(writeFailure(path_, std::error_code(wrote < 0 ? errno : ENOSPC, std::generic_category())));
    done += static_cast<std::size_t>(wrote);
  }
}

void OutputFile::close() {
  const int descriptor = static_cast<int>(file_);
  // Cleared before the call, so that when a failed close throws, the destructor does not close the
  // same number again.
  file_ = -1;
  if (::close(descriptor) != 0) throw PatchInputError(writeFailure(path_, lastError()));
}

}  // namespace tools
