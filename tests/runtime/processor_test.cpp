// The SSE2 check against processors that this machine cannot be: each row is a fake CPUID.
#include "Processor.h"

#include <gtest/gtest.h>

#include <cpuid.h>

namespace {

// The processor that the current row describes.
struct FakeProcessor {
  bool hasCpuid;
  unsigned maxLeaf;
  unsigned leaf1Edx;
};
FakeProcessor g_processor;

extern "C" int FakeCpuid(unsigned leaf, unsigned regs[4]) {
  if (!g_processor.hasCpuid || leaf > g_processor.maxLeaf) return 0;
  regs[0] = leaf == 0 ? g_processor.maxLeaf : 0x6f2;
  regs[1] = regs[2] = 0;
  regs[3] = leaf == 1 ? g_processor.leaf1Edx : 0;
  return 1;
}

struct Case {
  const char* name;
  FakeProcessor processor;
  bool sse2;
};

const unsigned kFpu = 1u << 0, kMmx = 1u << 23;

const Case kCases[] = {
    {"486 without CPUID", {false, 0, 0}, false},
    {"CPUID with leaf 0 only", {true, 0, 0}, false},
    {"Pentium II: MMX, no SSE", {true, 2, kFpu | kMmx}, false},
    {"Pentium III: SSE only", {true, 3, kFpu | kMmx | bit_SSE}, false},
    {"Athlon XP: SSE, no SSE2", {true, 1, kFpu | kMmx | bit_SSE}, false},
    {"Pentium 4", {true, 2, kFpu | kMmx | bit_SSE | bit_SSE2}, true},
    {"SSE2 bit alone", {true, 1, bit_SSE2}, true},
    {"everything but SSE2", {true, 13, ~static_cast<unsigned>(bit_SSE2)}, false},
};

TEST(Processor, Sse2ComesFromLeaf1Edx) {
  for (const Case& row : kCases) {
    g_processor = row.processor;
    EXPECT_EQ(quorvane_has_sse2(FakeCpuid) != 0, row.sse2) << row.name;
  }
}

// x86-64 includes SSE2, so the real query must find it on every machine these tests run on.
TEST(Processor, TheRealQueryFindsSse2Here) { EXPECT_NE(quorvane_has_sse2(quorvane_cpuid), 0); }

}  // namespace
