// A test build of runtime/Sse2Guard.c: the guard asks one of the fake processors below
// (QUORVANE_SSE2_GUARD_QUERY), and the program says on standard output when its own static
// initialisation and its main run, so a test sees whether the guard came before them.
#include <cpuid.h>
#include <cstdio>

namespace {
int Describe(unsigned leaf, unsigned regs[4], unsigned edx) {
  if (leaf > 1) return 0;
  regs[0] = leaf == 0 ? 1 : 0x6f2;
  regs[1] = regs[2] = 0;
  regs[3] = leaf == 1 ? edx : 0;
  return 1;
}
}  // namespace

// A Pentium III: SSE, no SSE2.
extern "C" int ProbeWithoutSse2(unsigned leaf, unsigned regs[4]) { return Describe(leaf, regs, bit_SSE); }
// A Pentium 4.
extern "C" int ProbeWithSse2(unsigned leaf, unsigned regs[4]) { return Describe(leaf, regs, bit_SSE | bit_SSE2); }

static const int kStaticInit = [] {
  std::fputs("static initialisation\n", stdout);
  return 0;
}();

int main() {
  std::fputs("main\n", stdout);
  return 0;
}
