#include "Processor.h"

#include <cpuid.h>
#include <windows.h>

int quorvane_cpuid(unsigned leaf, unsigned regs[4]) {
  /* On 32-bit processors __get_cpuid first checks that the CPUID instruction exists (the ID
     flag), then that the leaf does. */
  return __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
}

int quorvane_has_sse2(quorvane_cpuid_query query) {
  unsigned regs[4] = {0, 0, 0, 0};
  if (!query(0, regs) || regs[0] < 1) return 0;
  if (!query(1, regs)) return 0;
  return (regs[3] & bit_SSE2) != 0;
}

void quorvane_require_sse2(quorvane_cpuid_query query) {
  static const char message[] =
      "This processor has no SSE2, which this program needs: it runs on a Pentium 4, Pentium M,\r\n"
      "Athlon 64 or any later x86 processor.\r\n";
  HANDLE error;
  DWORD written;
  if (quorvane_has_sse2(query)) return;
  /* Nothing of the C runtime: this may run before it is fully set up. */
  error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != NULL && error != INVALID_HANDLE_VALUE) {
    WriteFile(error, message, sizeof message - 1, &written, NULL);
  }
  ExitProcess(QUORVANE_EXIT_NO_SSE2);
}
