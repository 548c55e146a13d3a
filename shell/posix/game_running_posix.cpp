// The running-game notice of the Linux edition: the error line, and what became of the game.
#include "shell/front_end.h"

#include <string>

#include "shell/ending_report.h"
#include "shell/posix/terminal.h"

namespace install {

void showGameRunningNotice(const char16_t* text) {
  terminal::printError(text);
  // The game folder has not been looked for yet, so no folder can be named.
  terminal::print(std::string(GAME_RUNNING_LINE) + "\n");
}

}  // namespace install
