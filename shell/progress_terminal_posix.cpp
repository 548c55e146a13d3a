// The terminal front end in place of the progress dialog: a status line with a progress bar
// over the payload consumed, Ctrl-C as the Cancel button, the worker's boxes as lines and
// y/n questions, and "Close" as a last key press. The worker runs on its own thread; its calls
// are carried to the front end's thread and return once done there, as a dialog's are.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "apply/install_flags.h"
#include "apply/update_worker.h"
#include "package/messages.h"
#include "platform/platform.h"
#include "shell/front_end.h"
#include "shell/terminal_posix.h"
#include "shell/utf8.h"

namespace install {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;

// Ctrl-C after success: the "Close" press.
std::atomic<bool> closeRequested{false};

// Ctrl-C is the Cancel button: a request while the work runs, "Close" once it has finished.
void onInterrupt(int) {
  if (!installFlags.installFinished.load()) {
    installFlags.cancelRequested.store(true);
  } else {
    closeRequested.store(true);
  }
}

/// What the user sees. Used on the front end's thread only.
class Screen {
 public:
  Screen() : redraw_(terminal::outputIsTerminal()) {}

  void setStatus(const char16_t* text) {
    status_ = toUtf8(text);
    if (redraw_) {
      draw();
    } else {
      terminal::print(status_ + "\n");
    }
  }

  void setButton(const char16_t* text) {
    button_ = toUtf8(text);
    if (redraw_) draw();
  }

  void showError(const char16_t* text) {
    endLine();
    terminal::printError(text);
  }

  bool ask(const char16_t* text) {
    endLine();
    return terminal::askYesNo(toUtf8(text));
  }

  /// Shows that a key press now closes, as the button labelled "Close" would.
  void offerClose() {
    closeByKey_ = true;
    if (redraw_) {
      draw();
    } else {
      terminal::print("(any key: " + button_ + ")\n");
    }
  }

  void updateProgress() {
    if (redraw_ && percent() != shownPercent_) draw();
  }

  /// Leaves the status line, so that what follows starts on a line of its own.
  void endLine() {
    if (lineOpen_) terminal::print("\n");
    lineOpen_ = false;
  }

 private:
  int percent() const {
    const std::uint32_t total = installProgress.total.load();
    if (total == 0) return -1;
    const std::uint64_t consumed = installProgress.consumed.load();
    return static_cast<int>(std::min<std::uint64_t>(consumed, total) * 100 / total);
  }

  void draw() {
    shownPercent_ = percent();
    std::string line = "\r\033[K" + status_;
    if (shownPercent_ >= 0) {
      const int filled = shownPercent_ * BAR_WIDTH / 100;
      line += "  [" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '.') + "] " +
              std::to_string(shownPercent_) + "%";
    }
    if (!button_.empty()) {
      line += std::string(closeByKey_ ? "  (any key: " : "  (Ctrl-C: ") + button_ + ")";
    }
    terminal::print(line);
    lineOpen_ = true;
  }

  const bool redraw_;
  std::string status_;
  std::string button_;
  int shownPercent_ = -1;
  bool lineOpen_ = false;
  bool closeByKey_ = false;
};

class TerminalDialog final : public platform::Dialog {
 public:
  explicit TerminalDialog(Screen& screen) : screen_(screen) {}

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
    call([&] { yes = screen_.ask(text); });
    return yes;
  }
  void endDialog() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  /// The front end's loop: carries out the worker's calls and redraws the progress until the
  /// worker ends the dialog, or the work has finished and the user closes it.
  void run() {
    const bool attended = terminal::inputIsTerminal();
    for (;;) {
      const std::function<void()>* request = nullptr;
      bool ended = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, REDRAW_INTERVAL, [&] { return request_ || ended_; });
        request = request_;
        ended = ended_;
      }
      if (request) {
        (*request)();
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = nullptr;
        changed_.notify_all();
        continue;
      }
      if (ended) return;
      screen_.updateProgress();
      if (installFlags.installFinished.load()) {
        // Unattended, nobody is there to press "Close".
        if (attended) {
          screen_.offerClose();
          waitForKey();
        }
        return;
      }
    }
  }

 private:
  /// Runs `request` on the front end's thread and returns once it has been done there.
  void call(const std::function<void()>& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return request_ == nullptr; });
    request_ = &request;
    changed_.notify_all();
    changed_.wait(lock, [&] { return request_ != &request; });
  }

  /// One key press (or Ctrl-C) closes, without waiting for Enter.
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
    while (!closeRequested.load()) {
      if (::poll(&input, 1, static_cast<int>(REDRAW_INTERVAL.count())) > 0) {
        char key;
        if (::read(STDIN_FILENO, &key, 1) >= 0) break;
      }
    }
    if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }

  Screen& screen_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* request_ = nullptr;
  bool ended_ = false;
};

/// Routes SIGINT to onInterrupt for its lifetime; the previous handling comes back afterwards.
class InterruptAsCancel {
 public:
  InterruptAsCancel() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait is woken up, and a line read retries by itself.
    ::sigaction(SIGINT, &action, &saved_);
  }
  ~InterruptAsCancel() { ::sigaction(SIGINT, &saved_, nullptr); }
  InterruptAsCancel(const InterruptAsCancel&) = delete;
  InterruptAsCancel& operator=(const InterruptAsCancel&) = delete;

 private:
  struct sigaction saved_;
};

/// Starts the worker with SIGINT blocked in it, so that Ctrl-C always reaches the front end's
/// thread and interrupts its waits.
std::thread startWorker(platform::Dialog& dialog) {
  sigset_t interrupt, saved;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &saved);
  std::thread worker;
  try {
    worker = std::thread([&dialog] { UpdateWorker(dialog); });
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return worker;
}

}  // namespace

void runProgressDialog() {
  Screen screen;
  TerminalDialog dialog(screen);
  screen.setStatus(message(MSG_EXTRACTING));
  screen.setButton(message(MSG_CANCEL));
  installFlags.cancelRequested = false;
  installFlags.installFinished = false;
  closeRequested = false;

  InterruptAsCancel cancelOnInterrupt;
  std::thread worker = startWorker(dialog);
  if (!worker.joinable()) {
    screen.showError(message(MSG_UNKNOWN_ERROR));
    return;
  }
  dialog.run();
  screen.endLine();
  // The dialog has ended, so the worker has at most its own memory left to release; waiting
  // for that lets the process end without a thread still running.
  worker.join();
}

}  // namespace install
