// make_patch's output files written through a Windows handle; Windows has no executable mode,
// so that request changes nothing.
#include "tools/make_patch/patch_outputs.h"

#include <windows.h>

#include <algorithm>

#include "tools/files/author_path.h"
#include "tools/make_patch/scratch_folder.h"

namespace tools {

namespace fs = std::filesystem;

namespace {
std::error_code lastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }
// The header keeps the handle as an integer so that it needs no Windows types; this turns it back.
HANDLE handleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

OutputFile::OutputFile(const fs::path& path, bool) : path_(path) {
  // Other processes may read, rename or delete the file while it is open, but not open it for
  // writing. CREATE_ALWAYS empties an existing file.
  const HANDLE file = CreateFileW(longPathForm(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw PatchInputError(writeFailure(path, lastError()));
  file_ = reinterpret_cast<std::intptr_t>(file);
}

OutputFile::~OutputFile() {
  // INVALID_HANDLE_VALUE is -1 as an integer, so -1 marks a file that close() has already given
  // up.
  if (file_ != -1) CloseHandle(handleOf(file_));
}

void OutputFile::write(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // WriteFile takes a 32-bit count, so a larger piece is split: 2.5 GiB goes out as 1 GiB, 1 GiB
    // and 0.5 GiB.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(handleOf(file_), bytes.data() + done, asked, &wrote, nullptr)) {
      throw PatchInputError(writeFailure(path_, lastError()));
    }
    // Success with no bytes written would repeat the same request forever, so it ends as a full
    // disk.
    if (wrote == 0) throw PatchInputError(writeFailure(path_, std::make_error_code(std::errc::no_space_on_device)));
    done += wrote;
  }
}

void OutputFile::close() {
  const HANDLE file = handleOf(file_);
  // Cleared first, so that the destructor leaves the handle alone if CloseHandle fails and this
  // throws.
  file_ = -1;
  if (!CloseHandle(file)) throw PatchInputError(writeFailure(path_, lastError()));
}

}  // namespace tools
