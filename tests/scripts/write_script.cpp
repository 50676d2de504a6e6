// Writes quorv_ogg.bat's exact bytes to the given file, for the end-to-end test.
#include "BatchScripts.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_script FILE\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(quorvane::kTranscodingScript, 1, quorvane::kTranscodingScriptLength, f) ==
                  quorvane::kTranscodingScriptLength;
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
