// The start-up sequence: everything before the installation, on the main thread.
#include "shell/startup.h"

#include "package/messages.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/front_end.h"
#include "shell/ending_report.h"
#include "shell/game.h"
#include "shell/game_folder.h"
#include "shell/message_table.h"

namespace install {

StartupSteps standardSteps() {
  StartupSteps steps;
  steps.findGameFolder = [](const Installation& installation) {
    return findGameFolder(installation.messages);
  };
  steps.noGameFolder = [] { return static_cast<int>(EXIT_CANCELLED); };
  steps.install = [](Installation& installation) {
    runProgressDialog(installation);
    // A launcher that shows the dialog still learns how the installation ended.
    return scriptExitCode(installation.outcome);
  };
  return steps;
}

int runInstaller(Installation& installation) {
  return runInstaller(installation, standardSteps());
}

int runInstaller(Installation& installation, const StartupSteps& steps) {
  // The archive file functions were filled when the installation was made, before this.
  const platform::ResourceView text =
      platform::findResource(RESOURCE_TYPE_TEXT(IDR_MESSAGES_TYPE), IDR_MESSAGES);
  if (!text.found || !text.data) return EXIT_NO_MESSAGE_TABLE;
  // The installation owns every text of the table until it ends, after the dialog.
  installation.messages = loadMessageTable(text.data, text.size);

  if (platform::isProcessRunning(GAME_EXE_NAME)) {
    const char16_t* text = installation.messages.text(MSG_GAME_RUNNING);
    if (steps.gameRunning) return steps.gameRunning(text);
    showGameRunningNotice(text);
    return EXIT_GAME_RUNNING;
  }

  const std::string gameFolder = steps.findGameFolder(installation);
  if (gameFolder.empty()) return steps.noGameFolder();
  // When the change fails, the installation works in the folder it was started in.
  platform::setCurrentFolder(gameFolder);
  return steps.install(installation);
}

}  // namespace install
