/* What lame.exe and oggenc.exe need of the processor, and the check that stops them cleanly
 * where it is missing. Plain C: LAME's own program links it too. Compiled without SSE2. */
#ifndef QUORVANE_PROCESSOR_H
#define QUORVANE_PROCESSOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Exit status of a tool that cannot run on this processor. */
#define QUORVANE_EXIT_NO_SSE2 9

/* One CPUID query: stores EAX, EBX, ECX, EDX of `leaf` in regs and returns non-zero, or returns
 * 0 when the processor has no CPUID instruction or no such leaf. */
typedef int (*quorvane_cpuid_query)(unsigned leaf, unsigned regs[4]);

/* The processor's own CPUID. */
int quorvane_cpuid(unsigned leaf, unsigned regs[4]);

/* Whether the processor that `query` describes has SSE2. */
int quorvane_has_sse2(quorvane_cpuid_query query);

/* Returns when the processor has SSE2; otherwise writes a message to standard error and ends
 * the process with QUORVANE_EXIT_NO_SSE2. */
void quorvane_require_sse2(quorvane_cpuid_query query);

#ifdef __cplusplus
}
#endif

#endif
