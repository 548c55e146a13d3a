// Which x86 SHA-1 paths this processor can run: CPUID for the instruction sets, XGETBV for the
// operating system's saving of the AVX registers. Elsewhere it offers no x86 path.
#include "package/sha1/sha1_x86.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

namespace install {

namespace {

struct X86Features {
  bool ssse3 = false;
  bool shaExtensions = false;
  bool avx2 = false;  ///< with BMI1 and BMI2, and the AVX registers kept across task switches
};

bool systemSavesAvxRegisters() {
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6) == 6;  // the XMM and the upper YMM halves
}

X86Features readFeatures() {
  X86Features features;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return features;
  // The i686 build cannot take SSE2 for granted; every vector path needs it.
  const bool sse2 = d & (1u << 26), ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
  features.ssse3 = sse2 && ssse3;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return features;
  const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8),
             sha = b & (1u << 29);
  features.shaExtensions = features.ssse3 && sse41 && sha;
  // XGETBV exists only where OSXSAVE says so, hence the order.
  features.avx2 = features.ssse3 && avx && avx2 && bmi1 && bmi2 && osxsave &&
                  systemSavesAvxRegisters();
  return features;
}

const X86Features& processorFeatures() {
  // Asked once: the answer does not change while the process runs.
  static const X86Features features = readFeatures();
  return features;
}

}  // namespace

Sha1BlockFunction sha1X86BlockFunction(Sha1Path path) {
  const X86Features& features = processorFeatures();
  switch (path) {
    case Sha1Path::ssse3: return features.ssse3 ? sha1BlocksSsse3 : nullptr;
    case Sha1Path::avx2: return features.avx2 ? sha1BlocksAvx2 : nullptr;
    case Sha1Path::shaExtensions: return features.shaExtensions ? sha1BlocksShaExtensions : nullptr;
    case Sha1Path::portable: break;
  }
  return nullptr;
}

}  // namespace install

#else

namespace install {
Sha1BlockFunction sha1X86BlockFunction(Sha1Path) { return nullptr; }
}  // namespace install

#endif
