// Package benchmark: our SHA-1 on each path against `openssl sha1` (interleaved runs), and our
// decoding against xz's raw decoder (one run), on the same package. Prints figures and ratios.
//   package_bench PACKAGE WORK_FOLDER
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_decode.h"
#include "package/payload_reader.h"
#include "package/sha1/sha1.h"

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
// `env`: its environment, this process's when null.
Timing timeCommand(const std::vector<std::string>& command, const std::string& output = "/dev/null",
                   char* const* env = environ) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  const double seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {seconds, cpuSeconds(usage)};
}


// An openssl set-up to measure against. OpenSSL takes its view of the processor from
// OPENSSL_ia32cap: the word after ':' masks CPUID leaf 7 EBX (SHA is bit 29, AVX2 bit 5), the
// word before it leaf 1 EDX and ECX (AVX is bit 28 of ECX, bit 60 of the word).
struct OpensslPeer {
  const char* name;
  const char* ia32cap;  ///< null: openssl as it is
};

const OpensslPeer OPENSSL_AS_IS = {"openssl", nullptr};
const OpensslPeer OPENSSL_NO_SHA = {"openssl, SHA masked", ":~0x20000000"};
const OpensslPeer OPENSSL_SSSE3 = {"openssl, SSSE3 only", "~0x1000000000000000:~0x20000020"};

// This process's environment with OPENSSL_ia32cap set as `peer` asks.
class PeerEnvironment {
 public:
  explicit PeerEnvironment(const OpensslPeer& peer) {
    for (char** variable = environ; *variable; ++variable) {
      if (std::strncmp(*variable, "OPENSSL_ia32cap=", 16) != 0) strings_.push_back(*variable);
    }
    if (peer.ia32cap) strings_.push_back(std::string("OPENSSL_ia32cap=") + peer.ia32cap);
    for (std::string& variable : strings_) pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

double best(const std::vector<double>& seconds) {
  return *std::min_element(seconds.begin(), seconds.end());
}

double median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  return n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}

// The times of one side, a pass each. Processor time is the figure to go by on a shared
// machine: wall time also counts the time other processes held the processor.
struct Samples {
  std::vector<double> wall;
  std::vector<double> cpu;
};

struct Sha1Row {
  install::Sha1Path path;
  const OpensslPeer* peer;
};

// Our path against openssl on the processor features the path uses: with SHA extensions
// against openssl as it is, without them against openssl with its SHA use masked off; SSSE3
// also against openssl held to its SSSE3 code, the peer on a processor without AVX.
std::vector<Sha1Row> sha1Rows() {
  std::vector<Sha1Row> rows;
  const std::vector<install::Sha1Path> paths = install::supportedSha1Paths();
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    if (*path == install::Sha1Path::shaExtensions) {
      rows.push_back({*path, &OPENSSL_AS_IS});
    } else {
      rows.push_back({*path, &OPENSSL_NO_SHA});
      if (*path == install::Sha1Path::ssse3) rows.push_back({*path, &OPENSSL_SSSE3});
    }
  }
  return rows;
}

bool supports(install::Sha1Path path) { return install::sha1BlockFunction(path) != nullptr; }

// Our SHA-1 in place on every path, and `openssl sha1` on the same bytes in a file, in ROUNDS
// interleaved rounds (the order reversed every other round, so that a drift of the machine's
// speed falls on both sides). openssl's pass is the difference between five passes in one
// command and one pass, divided by four: its start-up, about as long as a pass, drops out.
bool benchSha1(const unsigned char* bytes, std::uint32_t covered, const std::string& body) {
  constexpr int ROUNDS = 9;
  const std::vector<Sha1Row> rows = sha1Rows();
  const OpensslPeer* peers[] = {&OPENSSL_AS_IS, &OPENSSL_NO_SHA, &OPENSSL_SSSE3};
  auto peerIndex = [&](const OpensslPeer* peer) {
    return static_cast<std::size_t>(std::find(std::begin(peers), std::end(peers), peer) -
                                    std::begin(peers));
  };
  // One measurement after another, each path and each peer once a round: the paths index
  // `ours` by their Sha1Path value, the peers `theirs` by their place in `peers`.
  struct Step {
    bool isOurs;
    std::size_t index;
  };
  std::vector<Step> steps;
  auto addStep = [&steps](Step step) {
    for (const Step& s : steps) {
      if (s.isOurs == step.isOurs && s.index == step.index) return;
    }
    steps.push_back(step);
  };
  for (const Sha1Row& row : rows) {
    addStep({true, static_cast<std::size_t>(row.path)});
    addStep({false, peerIndex(row.peer)});
  }
  std::vector<Samples> ours(4), theirs(std::size(peers));
  for (int round = 0; round < ROUNDS; ++round) {
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const Step& step = steps[round % 2 ? steps.size() - 1 - k : k];
      if (step.isOurs) {
        const auto path = static_cast<install::Sha1Path>(step.index);
        const Clock::time_point start = Clock::now();
        const double cpuBefore = ownCpuSeconds();
        const auto digest = install::sha1DigestUsing(path, bytes, covered);
        ours[step.index].cpu.push_back(ownCpuSeconds() - cpuBefore);
        ours[step.index].wall.push_back(secondsSince(start));
        if (!digest || std::memcmp(digest->data(), bytes + covered, install::DIGEST_SIZE) != 0) {
          std::fprintf(stderr, "package_bench: the digest trailer does not match on the %s path\n",
                       install::sha1PathName(path));
          return false;
        }
        continue;
      }
      const PeerEnvironment env(*peers[step.index]);
      const Timing one = timeCommand({"openssl", "sha1", body}, "/dev/null", env.get());
      const Timing five =
          timeCommand({"openssl", "sha1", body, body, body, body, body}, "/dev/null", env.get());
      if (one.wall < 0 || five.wall < 0) {
        std::fprintf(stderr, "package_bench: openssl sha1 failed\n");
        return false;
      }
      theirs[step.index].wall.push_back((five.wall - one.wall) / 4);
      theirs[step.index].cpu.push_back((five.cpu - one.cpu) / 4);
    }
  }

  const double mb = covered / 1e6;
  std::printf("SHA-1 over %u bytes, %d interleaved rounds, best / median; openssl's pass without "
              "its start-up\n", covered, ROUNDS);
  std::printf("  %-15s %-14s %-22s %-14s %-18s %s\n", "our path", "ours MB/s", "peer", "peer MB/s",
              "ratio ours/peer", "ratio by wall time");
  std::printf("  %-15s %-14s %-22s %-14s %-18s %s\n", "", "(processor)", "", "(processor)",
              "(target >= 0.90)", "");
  for (const Sha1Row& row : rows) {
    const Samples &path = ours[static_cast<std::size_t>(row.path)],
                  &peer = theirs[peerIndex(row.peer)];
    char oursText[32], peerText[32], ratioText[32];
    std::snprintf(oursText, sizeof oursText, "%5.0f / %5.0f", mb / best(path.cpu),
                  mb / median(path.cpu));
    std::snprintf(peerText, sizeof peerText, "%5.0f / %5.0f", mb / best(peer.cpu),
                  mb / median(peer.cpu));
    std::snprintf(ratioText, sizeof ratioText, "%.2f / %.2f", best(peer.cpu) / best(path.cpu),
                  median(peer.cpu) / median(path.cpu));
    std::printf("  %-15s %-14s %-22s %-14s %-18s %.2f / %.2f\n", install::sha1PathName(row.path),
                oursText, row.peer->name, peerText, ratioText, best(peer.wall) / best(path.wall),
                median(peer.wall) / median(path.wall));
  }
  for (const OpensslPeer* peer : peers) {
    if (peer->ia32cap && !theirs[peerIndex(peer)].cpu.empty()) {
      std::printf("  %s: OPENSSL_ia32cap=%s\n", peer->name, peer->ia32cap);
    }
  }
  // The masks must really move openssl off its SHA-extension code, or the rows without them
  // compare against the wrong peer.
  const Samples &asIs = theirs[peerIndex(&OPENSSL_AS_IS)], &noSha = theirs[peerIndex(&OPENSSL_NO_SHA)];
  if (supports(install::Sha1Path::shaExtensions) && !noSha.cpu.empty()) {
    const double slower = median(noSha.cpu) / median(asIs.cpu);
    std::printf("  openssl with SHA masked takes %.2fx the time of openssl as it is%s\n", slower,
                slower < 1.2 ? ": WARNING, the mask seems to have no effect" : "");
  }
  return true;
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

  std::printf("processor: SHA extensions %s, AVX2 with BMI1/BMI2 %s, SSSE3 %s\n",
              supports(install::Sha1Path::shaExtensions) ? "yes" : "no",
              supports(install::Sha1Path::avx2) ? "yes" : "no",
              supports(install::Sha1Path::ssse3) ? "yes" : "no");
  const std::string body = work + "/package_body.bin";
  if (!writeFile(body, package.data(), covered) || !benchSha1(bytes, covered, body)) return 1;

  // Decoding as the installer streams it, its pieces gathered into one buffer to compare.
  const Clock::time_point start = Clock::now();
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
  if (xzDecode.wall < 0 ||
      timeCommand(xz, theirs).wall < 0 || timeCommand({"cmp", "-s", ours, theirs}).wall < 0) {
    std::fprintf(stderr, "package_bench: a peer command failed or decoded other bytes\n");
    return 1;
  }

  std::printf("package: %u bytes (%u hashed, payload %u bytes)\n",
              static_cast<unsigned>(package.size()), covered, declared);
  std::printf("decode  ours %.1f ms wall, %.1f ms processor; xz %.1f ms wall, %.1f ms processor\n",
              ourDecode * 1e3, ourDecodeCpu * 1e3, xzDecode.wall * 1e3, xzDecode.cpu * 1e3);
  std::printf("        time ratio ours/xz: %.3f wall, %.3f processor; target <= 1.05\n",
              ourDecode / xzDecode.wall, ourDecodeCpu / xzDecode.cpu);
  return 0;
}
