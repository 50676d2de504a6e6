// A tool that does nothing, for the collection bench (bench/collection.sh): quorv_ogg.bat runs
// with copies of it as lame.exe, oggenc.exe and tag.exe, so that what Wine's cmd costs by itself
// over a collection (its loop, its pipe, its program starts, its test and deletion) can be taken
// off the script's time. It reads and writes no audio; given "-o NAME", as oggenc is, it creates
// NAME empty, so that the script's "if EXIST" goes on to delete the MP3 as after a conversion.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i + 1 < argc; i++) {
    if (lstrcmpW(argv[i], L"-o") != 0) continue;
    HANDLE file = CreateFileW(argv[i + 1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(file);
  }
  return 0;
}
