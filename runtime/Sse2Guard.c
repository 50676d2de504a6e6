/* Linked into the tools whose code is compiled with SSE2 (lame.exe, oggenc.exe). GCC may use
 * SSE2 instructions in any function so compiled, main included, so the check runs from this
 * file, which is not, as a constructor of the highest priority: after the C runtime's own
 * start-up (generic x86 code) and before every other constructor and main. On a processor
 * without SSE2 the tool then ends with a message and QUORVANE_EXIT_NO_SSE2 instead of faulting.
 * QUORVANE_SSE2_GUARD_QUERY lets a test build put a processor without SSE2 in. */
#include "Processor.h"

#ifndef QUORVANE_SSE2_GUARD_QUERY
#define QUORVANE_SSE2_GUARD_QUERY quorvane_cpuid
#else
int QUORVANE_SSE2_GUARD_QUERY(unsigned leaf, unsigned regs[4]);
#endif

__attribute__((constructor(101))) static void RequireSse2(void) {
  quorvane_require_sse2(QUORVANE_SSE2_GUARD_QUERY);
}
