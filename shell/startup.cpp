// The start-up sequence: everything before the installation, on the main thread.
#include "shell/startup.h"

#include <memory>

#include "apply/archive_update.h"
#include "package/messages.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/front_end.h"
#include "shell/game_folder.h"
#include "shell/message_table.h"

namespace install {

namespace {
constexpr char MESSAGE_RESOURCE_TYPE[] = "LOCAL";
}  // namespace

StartupSteps standardSteps() {
  StartupSteps steps;
  steps.findGameFolder = [] { return findGameFolder(); };
  steps.noGameFolder = [] { return EXIT_DONE; };
  steps.install = [] {
    runProgressDialog();
    return EXIT_DONE;
  };
  return steps;
}

int runInstaller() { return runInstaller(standardSteps()); }

int runInstaller(const StartupSteps& steps) {
  // Before anything else, while no other thread exists.
  initZipFileFuncs();

  const platform::ResourceView text = platform::findResource(MESSAGE_RESOURCE_TYPE, IDR_MESSAGES);
  if (!text.found || !text.data) return EXIT_NO_MESSAGE_TABLE;
  // Owns every text of the table until the dialog, the last reader, has ended.
  const std::unique_ptr<char16_t[]> messageBuffer =
      loadMessageTable(text.data, text.size, MessageTable);

  if (isGameRunning()) {
    showGameRunningNotice(message(MSG_GAME_RUNNING));
    return EXIT_GAME_RUNNING;
  }

  const std::string gameFolder = steps.findGameFolder();
  if (gameFolder.empty()) return steps.noGameFolder();
  // When the change fails, the installation works in the folder it was started in.
  platform::setCurrentFolder(gameFolder);
  return steps.install();
}

}  // namespace install
