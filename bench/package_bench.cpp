// Package benchmark: our SHA-1 against `openssl sha1`, and our decoding against xz's raw
// decoder, on the same package, each from one run. Prints the figures and the ratios.
//   package_bench PACKAGE WORK_FOLDER
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "package/sha1.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of this process so far: on a shared machine it varies far less than the
// wall time, which counts the time other processes held the processor.
double ownCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return cpuSeconds(usage);
}

struct Timing {
  double wall = -1;  ///< -1: the command failed
  double cpu = -1;
};

bool writeFile(const std::string& path, const char* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes, static_cast<std::streamsize>(size));
  out.close();
  return static_cast<bool>(out);
}

// Runs a command with its output sent to `output` and returns its wall and processor time
// (-1 when it fails). Started without a shell, so only the command's own start-up is counted.
Timing timeCommand(const std::vector<std::string>& command, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  const double seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {seconds, cpuSeconds(usage)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: package_bench PACKAGE WORK_FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string package(std::istreambuf_iterator<char>(in), {});
  if (package.size() <= install::DIGEST_SIZE + install::PACKAGE_HEADER_SIZE) {
    std::fprintf(stderr, "package_bench: %s is no package\n", argv[1]);
    return 1;
  }
  const std::string work = argv[2];
  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  const auto covered = static_cast<std::uint32_t>(package.size() - install::DIGEST_SIZE);

  // SHA-1 over the package in place, as the installer's check does it.
  Clock::time_point start = Clock::now();
  const install::Sha1Digest digest = install::sha1Digest(bytes, covered);
  const double ourSha1 = secondsSince(start);
  if (std::memcmp(digest.data(), bytes + covered, install::DIGEST_SIZE) != 0) {
    std::fprintf(stderr, "package_bench: the digest trailer does not match\n");
    return 1;
  }
  const std::string body = work + "/package_body.bin";
  if (!writeFile(body, package.data(), covered)) return 1;
  // One pass, and five passes in one command: their difference is four passes of hashing
  // alone, without the command's start-up, which is about as long as one pass.
  const Timing openssl = timeCommand({"openssl", "sha1", body});
  const Timing opensslFive = timeCommand({"openssl", "sha1", body, body, body, body, body});

  // Decoding as the installer streams it, its pieces gathered into one buffer to compare.
  start = Clock::now();
  const double cpuBefore = ownCpuSeconds();
  install::PayloadDecoder decoder(bytes, covered);
  const std::uint32_t declared = decoder.declaredSize();
  std::string payload(declared, '\0');
  std::size_t filled = 0;
  for (install::ByteView piece = decoder.nextPiece(); piece.size > 0; piece = decoder.nextPiece()) {
    std::memcpy(&payload[filled], piece.data, piece.size);
    filled += piece.size;
  }
  const double ourDecodeCpu = ownCpuSeconds() - cpuBefore;
  const double ourDecode = secondsSince(start);
  const std::string stream = work + "/package_stream.lzma", ours = work + "/payload_ours.bin",
                    theirs = work + "/payload_xz.bin";
  if (!writeFile(stream, package.data() + install::PACKAGE_HEADER_SIZE,
                 covered - install::PACKAGE_HEADER_SIZE) ||
      !writeFile(ours, payload.data(), payload.size())) {
    return 1;
  }
  const std::vector<std::string> xz = {"xz", "--format=raw", "--x86",
                                       "--lzma1=dict=32MiB,lc=3,lp=0,pb=2", "-dc", stream};
  const Timing xzDecode = timeCommand(xz);
  if (openssl.wall < 0 || opensslFive.wall < 0 || xzDecode.wall < 0 ||
      timeCommand(xz, theirs).wall < 0 || timeCommand({"cmp", "-s", ours, theirs}).wall < 0) {
    std::fprintf(stderr, "package_bench: a peer command failed or decoded other bytes\n");
    return 1;
  }

  const double mb = covered / 1e6;
  const double opensslHashing = (opensslFive.wall - openssl.wall) / 4;
  std::printf("package: %u bytes (%u hashed, payload %u bytes)\n", static_cast<unsigned>(package.size()),
              covered, declared);
  std::printf("SHA-1   ours %.1f ms (%.0f MB/s, %s)\n", ourSha1 * 1e3, mb / ourSha1,
              install::sha1BlocksShaExtensions() ? "SHA extensions" : "portable");
  std::printf("        openssl sha1 %.1f ms for one pass with start-up, %.1f ms for five; "
              "%.1f ms a pass without start-up (%.0f MB/s)\n",
              openssl.wall * 1e3, opensslFive.wall * 1e3, opensslHashing * 1e3, mb / opensslHashing);
  std::printf("        throughput ratio ours/openssl: %.2f (start-up excluded), %.2f (included); "
              "target >= 0.90\n",
              opensslHashing / ourSha1, openssl.wall / ourSha1);
  std::printf("decode  ours %.1f ms wall, %.1f ms processor; xz %.1f ms wall, %.1f ms processor\n",
              ourDecode * 1e3, ourDecodeCpu * 1e3, xzDecode.wall * 1e3, xzDecode.cpu * 1e3);
  std::printf("        time ratio ours/xz: %.3f wall, %.3f processor; target <= 1.05\n",
              ourDecode / xzDecode.wall, ourDecodeCpu / xzDecode.cpu);
  return 0;
}
