// The terminal front end in place of the progress dialog: a status line with a progress bar
// (bytes decoded, then payload consumed) that fits the terminal's width, Ctrl-C as the Cancel
// button, the worker's boxes as lines and y/n questions, and "Close" as a last key press. The
// worker runs on its own thread; its calls are carried to the front end's thread and return
// once done there, as a dialog's are.
#include "shell/posix/progress_view.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "apply/dialog.h"
#include "apply/installation.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "shell/front_end.h"
#include "shell/posix/endings.h"
#include "shell/posix/status_line.h"
#include "shell/posix/terminal.h"

namespace install {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr char CANCEL_KEY[] = "Ctrl-C";
constexpr char CLOSE_KEY[] = "any key";

/// What the user sees. Used on the front end's thread only.
class Screen {
 public:
  explicit Screen(const Installation& installation)
      : installation_(installation),
        redraw_(terminal::outputIsTerminal()),
        columns_(terminal::columns()) {}

  void setStatus(const char16_t* text) {
    status_ = platform::toUtf8(text);
    // The decoding has its own count; the status that follows it counts the payload walked.
    decoding_ = text == installation_.messages.text(MSG_EXTRACTING);
    if (redraw_) {
      draw();
    } else {
      terminal::print(status_ + "\n");
    }
  }

  void setButton(const char16_t* text) {
    button_ = platform::toUtf8(text);
    if (redraw_) draw();
  }

  void showError(const char16_t* text) {
    endLine();
    terminal::printError(text);
  }

  bool ask(const char16_t* text, bool answerYes) {
    endLine();
    if (answerYes && !terminal::cancelPressed()) {
      terminal::print(platform::toUtf8(text) + " [y/n] y\n");
      return true;
    }
    return terminal::askYesNo(platform::toUtf8(text));
  }

  /// Shows that a key press now closes, as the button labelled "Close" would.
  void offerClose() {
    closeByKey_ = true;
    if (redraw_) {
      draw();
    } else {
      terminal::print(std::string("(") + CLOSE_KEY + ": " + button_ + ")\n");
    }
  }

  void updateProgress() {
    if (!redraw_) return;
    if (terminal::takeResize()) {
      resize();
    } else if (lineOpen_ && percent() != shownPercent_) {
      draw();
    }
  }

  /// Leaves the status line, so that what follows starts on a line of its own.
  void endLine() {
    if (lineOpen_) terminal::print("\n");
    lineOpen_ = false;
  }

 private:
  int percent() const {
    const InstallProgress& progress = installation_.progress;
    const std::uint32_t total = progress.total.load();
    if (total == 0) return -1;
    const std::uint64_t done = decoding_ ? progress.decoded.load() : progress.consumed.load();
    return static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  }

  void resize() {
    const int columns = terminal::columns();
    if (lineOpen_ && columns < columns_) {
      // Most terminals (tmux, VTE, kitty and others) reflow a line that no longer fits onto
      // more rows, with the cursor on the last; the redraw starts from the first of them.
      const int rows = (shownWidth_ + columns - 1) / columns;
      if (rows > 1) terminal::print("\r\033[" + std::to_string(rows - 1) + "A\033[J");
    }
    columns_ = columns;
    if (lineOpen_) draw();
  }

  void draw() {
    shownPercent_ = percent();
    const char* key = button_.empty() ? "" : closeByKey_ ? CLOSE_KEY : CANCEL_KEY;
    const std::string line =
        layoutStatusLine(StatusParts{status_, shownPercent_, key, button_}, columns_);
    shownWidth_ = displayWidth(line);
    terminal::print("\r\033[K" + line);
    lineOpen_ = true;
  }

  const Installation& installation_;
  const bool redraw_;
  int columns_;
  std::string status_;
  std::string button_;
  bool decoding_ = false;
  int shownPercent_ = -1;
  int shownWidth_ = 0;
  bool lineOpen_ = false;
  bool closeByKey_ = false;
};

class TerminalDialog final : public Dialog {
 public:
  TerminalDialog(Screen& screen, const InstallFlags& flags, bool answerYes)
      : screen_(screen), flags_(flags), answerYes_(answerYes) {}

  void setStatusText(const char16_t* text) override {
    call([&] { screen_.setStatus(text); });
  }
  void setButtonText(const char16_t* text) override {
    call([&] { screen_.setButton(text); });
  }
  void showError(const char16_t* text) override {
    call([&] { screen_.showError(text); });
  }
  bool askYesNo(const char16_t* text) override {
    bool yes = false;
    call([&] { yes = screen_.ask(text, answerYes_); });
    return yes;
  }
  void endDialog() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  /// Called on the worker's thread as it returns, so that the loop sees a finished
  /// installation at once rather than at its next redraw.
  void workerReturned() {
    std::lock_guard<std::mutex> lock(mutex_);
    workerReturned_ = true;
    changed_.notify_all();
  }

  /// The front end's loop: carries out the worker's calls and redraws the progress until the
  /// worker ends the dialog, or the work has finished and the user closes it.
  void run() {
    // Unattended, or told to answer for the user, nobody is there to press "Close".
    const bool waitForClose = terminal::inputIsTerminal() && !answerYes_;
    for (;;) {
      const std::function<void()>* request = nullptr;
      bool ended = false;
      bool workerReturned = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, REDRAW_INTERVAL,
                          [&] { return request_ || ended_ || workerReturned_; });
        request = request_;
        ended = ended_;
        workerReturned = workerReturned_;
      }
      if (request) {
        // What fails here (memory run out while a text is converted or drawn) is the
        // worker's failure, raised again on its thread, where the installation's one handler
        // cleans up.
        std::exception_ptr failure;
        try {
          (*request)();
        } catch (const std::exception&) {
          failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = nullptr;
        requestFailure_ = failure;
        changed_.notify_all();
        continue;
      }
      if (ended) return;
      redrawProgress();
      // The worker sets the flag before its success texts, which this loop must still show.
      if (flags_.installFinished.load() && workerReturned) {
        if (waitForClose) {
          screen_.offerClose();
          waitForKey();
        }
        return;
      }
      if (workerReturned) return;
    }
  }

 private:
  /// Runs `request` on the front end's thread and returns once it has been done there.
  /// Raises what the request raised there.
  void call(const std::function<void()>& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return request_ == nullptr; });
    request_ = &request;
    changed_.notify_all();
    changed_.wait(lock, [&] { return request_ != &request; });
    if (requestFailure_) std::rethrow_exception(std::exchange(requestFailure_, nullptr));
  }

  /// A redraw of the progress that finds no memory is left out: the bar is drawn again at
  /// the next tick, and the installation goes on.
  void redrawProgress() {
    try {
      screen_.updateProgress();
    } catch (const std::bad_alloc&) {
    }
  }

  /// One key press (or Ctrl-C) closes, without waiting for Enter. The line stays redrawn
  /// when the terminal is resized meanwhile.
  void waitForKey() {
    termios saved;
    const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
      termios keys = saved;
      keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!terminal::closePressed()) {
      if (::poll(&input, 1, static_cast<int>(REDRAW_INTERVAL.count())) > 0) {
        char key;
        if (::read(STDIN_FILENO, &key, 1) >= 0) break;
      }
      redrawProgress();
    }
    if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }

  Screen& screen_;
  const InstallFlags& flags_;
  const bool answerYes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* request_ = nullptr;
  std::exception_ptr requestFailure_;  ///< what the last request raised, for its caller
  bool ended_ = false;
  bool workerReturned_ = false;
};

/// Starts the worker with the button signals and SIGWINCH blocked in it (and in the threads it
/// starts), so that they reach the front end's thread, whose waits they interrupt, and never
/// the installation's file writes.
std::thread startWorker(TerminalDialog& dialog, Installation& installation) {
  sigset_t signals, saved;
  sigemptyset(&signals);
  for (const int button : terminal::BUTTON_SIGNALS) sigaddset(&signals, button);
  sigaddset(&signals, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &signals, &saved);
  std::thread worker;
  try {
    worker = std::thread([&dialog, &installation] {
      UpdateWorker(dialog, installation);
      dialog.workerReturned();
    });
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return worker;
}

}  // namespace

int installAtTerminal(Installation& installation, bool answerYes) {
  const MessageTable& messages = installation.messages;
  Screen screen(installation);
  TerminalDialog dialog(screen, installation.flags, answerYes);
  installation.flags.cancelRequested = false;
  installation.flags.installFinished = false;
  installation.outcome = InstallOutcome{};
  screen.setStatus(messages.text(MSG_EXTRACTING));
  screen.setButton(messages.text(MSG_CANCEL));

  std::thread worker = startWorker(dialog, installation);
  if (!worker.joinable()) {
    screen.showError(messages.text(MSG_UNKNOWN_ERROR));
    return reportEnding(installation.outcome);
  }
  dialog.run();
  screen.endLine();
  // The dialog has ended, so the worker has at most its own memory left to release; waiting
  // for that lets the process end without a thread still running, and makes its outcome safe
  // to read.
  worker.join();
  return reportEnding(installation.outcome);
}

void runProgressDialog(Installation& installation) {
  terminal::SignalsAsButtons buttons(installation.flags);
  installAtTerminal(installation, false);
}

}  // namespace install
