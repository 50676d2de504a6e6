#include "DllSearch.h"

#include <windows.h>

namespace quorvane {

void RestrictDllSearch() {
  // kernel32 is always loaded, and from system32: looking it up loads nothing.
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDllDirectoryAFunction)(LPCSTR);
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
  const auto setDllDirectory =
      reinterpret_cast<SetDllDirectoryAFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDllDirectory != nullptr) setDllDirectory("");
  // LOAD_LIBRARY_SEARCH_SYSTEM32, spelled out: older SDK headers lack it.
  if (setDefaultDllDirectories != nullptr) setDefaultDllDirectories(0x00000800);
}

}  // namespace quorvane
