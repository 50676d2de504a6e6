#include "DllSearch.h"

namespace quorvane {

DllSearchFunctions KernelDllSearchFunctions() {
  DllSearchFunctions functions;
  // kernel32 is always loaded, and from system32: looking it up loads nothing.
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return functions;
  functions.setDllDirectory = reinterpret_cast<decltype(functions.setDllDirectory)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  functions.setDefaultDllDirectories = reinterpret_cast<decltype(functions.setDefaultDllDirectories)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  return functions;
}

DllSearch RestrictDllSearch(const DllSearchFunctions& functions) {
  DllSearch restricted = DllSearch::Unchanged;
  // A DLL folder takes the current folder's place in the search. It is system32, which is
  // searched anyway: "" would do the same on Windows, but Wine keeps the current folder for it.
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (functions.setDllDirectory != nullptr && length > 0 && length < MAX_PATH && functions.setDllDirectory(system)) {
    restricted = DllSearch::NoCurrentFolder;
  }
  // LOAD_LIBRARY_SEARCH_SYSTEM32, spelled out: older SDK headers lack it.
  if (functions.setDefaultDllDirectories != nullptr && functions.setDefaultDllDirectories(0x00000800)) {
    restricted = DllSearch::SystemFolderOnly;
  }
  return restricted;
}

DllSearch RestrictDllSearch() { return RestrictDllSearch(KernelDllSearchFunctions()); }

}  // namespace quorvane
