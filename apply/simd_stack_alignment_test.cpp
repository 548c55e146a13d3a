// Every vector path of the installer (each SHA-1 path this processor runs, libdeflate's
// compressor at the installer's level, its CRC-32) called on a 32-bit stack that is 4, 8 or 12
// bytes off 16-byte alignment, as 32-bit Windows may hand it to a thread or a callback. Wine
// starts threads 16-byte aligned, so only a stack moved off on purpose shows code that relies
// on an alignment it never checked: such code faults here instead of passing unseen. On 32-bit
// Linux, whose threads always start aligned, only our own SHA-1 code is held to it: Debian's
// libdeflate may rely on the alignment that the Linux ABI promises.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "package/sha1/sha1.h"

namespace install {
namespace {

#if defined(__i386__)

#if defined(_WIN32)
constexpr bool LIBRARIES_REALIGN = true;  // built by scripts/setup.sh to realign
#else
constexpr bool LIBRARIES_REALIGN = false;
#endif

#define SYMBOL_TEXT(text) #text
#define SYMBOL_NAME(prefix, name) SYMBOL_TEXT(prefix) #name
#define SYMBOL(name) SYMBOL_NAME(__USER_LABEL_PREFIX__, name)

// Calls function(argument) with the stack `offset` bytes below a 16-byte boundary at the call,
// where the i386 ABI puts it on one: the callee starts exactly as misaligned as Windows may
// start it. The stack pointer at the call goes to the first word of *argument. Written in
// assembly, since no compiled code may move its own stack pointer so.
extern "C" void callOffAlignment(void (*function)(void*), void* argument, unsigned offset);
asm(".text\n"
    ".globl " SYMBOL(callOffAlignment) "\n" SYMBOL(callOffAlignment) ":\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  andl $-16, %esp\n"
    "  subl 16(%ebp), %esp\n"  // offset
    "  subl $12, %esp\n"
    "  pushl 12(%ebp)\n"        // argument: the stack is now `offset` below a boundary
    "  movl 12(%ebp), %eax\n"
    "  movl %esp, (%eax)\n"
    "  call *8(%ebp)\n"        // function
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

// What the misaligned thread computes, for the test's thread to compare.
struct VectorWork {
  std::uintptr_t stackAtCall = 0;  ///< first: written by callOffAlignment
  const std::vector<unsigned char>* input;
  std::vector<Sha1Path> paths;
  std::vector<std::optional<Sha1Digest>> digests;
  std::vector<unsigned char> deflated;
  std::uint32_t crc = 0;
};

// The code under test runs only here, on the misaligned stack.
void runVectorPaths(void* argument) {
  auto& work = *static_cast<VectorWork*>(argument);
  const std::vector<unsigned char>& input = *work.input;
  for (Sha1Path path : work.paths) {
    work.digests.push_back(
        sha1DigestUsing(path, input.data(), static_cast<std::uint32_t>(input.size())));
  }
  if (!LIBRARIES_REALIGN) return;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
  if (compressor) {
    work.deflated.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
    work.deflated.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                     work.deflated.data(),
                                                     work.deflated.size()));
    libdeflate_free_compressor(compressor);
  }
  work.crc = libdeflate_crc32(0, input.data(), input.size());
}

// Text-like bytes that the compressor has matches to find, in several blocks.
std::vector<unsigned char> compressibleInput() {
  std::mt19937 random(29);
  const std::string words[] = {"stone ", "river ", "Quillmoor ", "lantern ", "\r\n", "zorva "};
  std::vector<unsigned char> bytes;
  while (bytes.size() < 300000) {
    const std::string& word = words[random() % 6];
    bytes.insert(bytes.end(), word.begin(), word.end());
    if (random() % 7 == 0) bytes.push_back(static_cast<unsigned char>(random()));
  }
  return bytes;
}

class VectorPathsOnMisalignedStack : public testing::TestWithParam<unsigned> {};

TEST_P(VectorPathsOnMisalignedStack, GiveTheirResultsWithoutFaulting) {
  const std::vector<unsigned char> input = compressibleInput();
  VectorWork work;
  work.input = &input;
  work.paths = supportedSha1Paths();
  std::thread thread(callOffAlignment, runVectorPaths, &work, GetParam());
  thread.join();

  // The work really started off alignment by the offset.
  EXPECT_EQ(work.stackAtCall % 16, (16 - GetParam()) % 16);

  const auto size = static_cast<std::uint32_t>(input.size());
  const std::optional<Sha1Digest> reference = sha1DigestUsing(Sha1Path::portable, input.data(), size);
  ASSERT_EQ(work.digests.size(), work.paths.size());
  for (std::size_t i = 0; i < work.paths.size(); ++i) {
    EXPECT_EQ(work.digests[i], reference) << sha1PathName(work.paths[i]);
  }

  if (!LIBRARIES_REALIGN) return;
  ASSERT_FALSE(work.deflated.empty()) << "libdeflate compressed nothing";
  EXPECT_LT(work.deflated.size(), input.size() / 2);
  std::vector<unsigned char> inflated(input.size());
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  ASSERT_NE(decompressor, nullptr);
  const libdeflate_result result =
      libdeflate_deflate_decompress(decompressor, work.deflated.data(), work.deflated.size(),
                                    inflated.data(), inflated.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(inflated, input);

  // zlib's CRC-32, which has no vector path, is the reference for libdeflate's.
  EXPECT_EQ(work.crc, crc32(0, input.data(), static_cast<uInt>(input.size())));
}

INSTANTIATE_TEST_SUITE_P(StackOffBy, VectorPathsOnMisalignedStack, testing::Values(4u, 8u, 12u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param) + "Bytes";
                         });

#endif  // __i386__

}  // namespace
}  // namespace install
