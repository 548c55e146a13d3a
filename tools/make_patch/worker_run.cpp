// The update worker behind a silent dialog, on an installation of its own, reading its package
// through the platform layer's resource lookup, which servePackage (worker_run_posix.cpp,
// worker_run_win32.cpp) points at the mapped file for the length of the run.
#include "tools/make_patch/worker_run.h"
#include "apply/dialog.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "apply/installation.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "package/package_check.h"
#include "tools/files/mapped_file.h"
#include "tools/make_patch/message_text.h"
#include "tools/make_patch/scratch_folder.h"
#include "tools/make_patch/served_package.h"

namespace tools {

namespace {

/// How often the package's pages read by the worker are given back: even its SHA-1 check reads
/// no more than a few gigabytes a second, so a few tens of megabytes at most stay resident.
constexpr auto PAGE_RELEASE = std::chrono::milliseconds(10);
constexpr int RELEASES_PER_REPORT = 10;

/// The installer's texts are ASCII; anything else shows as '?' in the tool's report.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

class SilentDialog : public install::Dialog {
 public:
  void setStatusText(const char16_t*) override {}
  void setButtonText(const char16_t*) override {}
  void showError(const char16_t* text) override { errors.push_back(narrow(text)); }
  bool askYesNo(const char16_t*) override { return true; }
  void endDialog() override {}

  std::vector<std::string> errors;
};

/// Puts the process's current folder back when it goes out of scope.
struct RestoredFolder {
  std::filesystem::path folder;
  ~RestoredFolder() {
    std::error_code ignored;
    std::filesystem::current_path(folder, ignored);
  }
};

}  // namespace

WorkerRun runInstallerWorker(const std::filesystem::path& package, const std::filesystem::path& gameFolder,
                             const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
  install::Installation installation;
  std::atomic<bool> finished{false};
  // Before the package's mapping and the current folder, which a stop must see let go of
  // before it removes the scratch folder: they end first.
  const CancelOnStop cancelOnStop(installation.flags.cancelRequested, finished);
  const MappedFile mapped(package);
  // Entered first: when that fails, nothing else has been changed yet.
  const std::filesystem::path previousFolder = std::filesystem::current_path();
  std::filesystem::current_path(gameFolder);
  const RestoredFolder restoreFolder{previousFolder};

  const ServedPackage served(mapped);

  fillInstallerMessages(installation.messages);
  SilentDialog dialog;
  std::thread worker([&] {
    install::UpdateWorker(dialog, installation);
    finished = true;
  });
  for (int release = 1; !finished; ++release) {
    std::this_thread::sleep_for(PAGE_RELEASE);
    mapped.dropResidentPages();
    if (progress && release % RELEASES_PER_REPORT == 0) {
      progress(installation.progress.consumed, installation.progress.total);
    }
  }
  worker.join();

  WorkerRun run;
  run.installed = installation.flags.installFinished && dialog.errors.empty();
  run.errors = std::move(dialog.errors);
  return run;
}

}  // namespace tools
