// The signer run by posix_spawn, the password written into a pipe on its standard input; the
// private folder made by mkdtemp (mode 0700).
#include "tools/attaching/signer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tools/attaching/code_signing.h"

// Finds a program, runs it with given input and a transcript file, and makes a private folder for
// such files. A run goes from pipe to spawn to write to wait, and the parent must close its write
// end before waiting, or a child that reads to the end of its input would never finish.
extern char** environ;

namespace tools {

namespace fs = std::filesystem;

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    // The last folder has no colon, so the end is clipped to the length: "/usr/bin:/bin" gives 0
    // to 8, then 9 to 13, and start 14 ends the loop.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

int runWithInput(const std::vector<std::string>& arguments, const std::string& input,
                 const fs::path& transcript) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  // A write end left open in the child would keep it from seeing the end of its own input.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, transcript.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open, so that both streams share one file position.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // No PATH search happens here, so the first argument must be a usable path.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[0]);
  if (spawned == 0) {
    // The password is short, far below a pipe's capacity: the write does not wait for a reader.
    const ssize_t written = ::write(pipeEnds[1], input.data(), input.size());
    (void)written;
  }
  ::close(pipeEnds[1]);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path makePrivateFolder() {
  std::string pattern = (fs::temp_directory_path() / "make_patch_sign.XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern becomes the result.
  if (!::mkdtemp(pattern.data())) throw SigningError("cannot make a temporary folder");
  return pattern;
}

}  // namespace tools
