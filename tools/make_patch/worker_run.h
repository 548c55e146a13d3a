// make_patch's one call into the installer: the update worker run on a game folder with a
// package of the tool's choosing, without any user interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tools {

struct WorkerRun {
  bool installed = false;           ///< the worker reached its success texts
  std::vector<std::string> errors;  ///< texts of the boxes it showed, in order
};

/// Installs the package in the file `package` into `gameFolder` as the installer would,
/// answering Yes to its questions, and tells `progress` how much of the payload it has consumed
/// every tenth of a second. The package is mapped, and the pages the worker has read are given
/// back every 10 ms, so that a few tens of megabytes of it at most are resident at any time.
/// The process's current folder, the system-call table, the message table and the install
/// flags are restored afterwards. Returns what the worker reported; raises FileReadError when
/// the package cannot be read, std::filesystem::filesystem_error when the folder cannot be
/// entered.
WorkerRun runInstallerWorker(const std::filesystem::path& package, const std::filesystem::path& gameFolder,
                             const std::function<void(std::uint32_t consumed, std::uint32_t total)>& progress);

}  // namespace tools
