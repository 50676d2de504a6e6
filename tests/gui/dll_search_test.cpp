// Which DLLs the installer can be made to load. It usually runs elevated from the Downloads
// folder, where a web page may have left a DLL named like one that Windows looks for beside the
// program. Its own process: RestrictDllSearch changes the whole process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DllSearch.h"

namespace {

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

// The probe DLL, built beside this program, copied under another name into a fresh folder that
// is made current: the folder an installer is usually started from. Removed again at the end.
class PlantedDll {
 public:
  PlantedDll() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    downloads_ = std::string(temp) + "quorvane_dll_search_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(downloads_.c_str(), nullptr);
    planted_ = downloads_ + "\\quorvane_planted.dll";
    EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\quorvane_probe.dll").c_str(), planted_.c_str(), FALSE)) << planted_;
    GetCurrentDirectoryA(MAX_PATH, previous_);
    EXPECT_TRUE(SetCurrentDirectoryA(downloads_.c_str()));
  }
  ~PlantedDll() {
    SetCurrentDirectoryA(previous_);
    DeleteFileA(planted_.c_str());
    RemoveDirectoryA(downloads_.c_str());
  }

 private:
  std::string downloads_;
  std::string planted_;
  char previous_[MAX_PATH];
};

bool Loads(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (module) FreeLibrary(module);
  return module != nullptr;
}

// Loads a DLL of Windows' own by name and tells where it came from.
std::string LoadedFrom(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (module == nullptr) return std::string();
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  FreeLibrary(module);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\'));
}

std::string SystemFolder() {
  char folder[MAX_PATH];
  return std::string(folder, GetSystemDirectoryA(folder, MAX_PATH));
}

TEST(RestrictDllSearch, LoadsNoDllFromTheCurrentOrTheProgramsFolder) {
  PlantedDll planted;
  // Without the restriction both are found: the test can see the difference.
  for (const char* name : {"quorvane_probe.dll", "quorvane_planted.dll"}) {
    EXPECT_TRUE(Loads(name)) << name << " is not found even before the restriction";
  }
  EXPECT_EQ(quorvane::RestrictDllSearch(), quorvane::DllSearch::SystemFolderOnly);
  for (const char* name : {"quorvane_probe.dll", "quorvane_planted.dll"}) {
    EXPECT_FALSE(Loads(name)) << name << " was loaded after the restriction";
  }
  // What the program and the shell load on demand still comes from system32.
  EXPECT_TRUE(Loads("version.dll")) << "a system DLL is no longer found";
}

// Windows without SetDefaultDllDirectories (XP, Vista, 7 without KB2533623), shown by hiding the
// function: the current folder leaves the search, the program's own folder stays first in it.
// That is why the installer imports only KnownDLLs and loads no other DLL by name. Its own ctest
// entry: the restriction above cannot be undone in the same process.
TEST(OldLoaderRestrictDllSearch, TakesOnlyTheCurrentFolderOutOfTheSearch) {
  PlantedDll planted;
  quorvane::DllSearchFunctions functions = quorvane::KernelDllSearchFunctions();
  ASSERT_NE(functions.setDllDirectory, nullptr);
  ASSERT_NE(functions.setDefaultDllDirectories, nullptr) << "the modern path is missing here, so nothing is hidden";
  functions.setDefaultDllDirectories = nullptr;
  EXPECT_TRUE(Loads("quorvane_planted.dll")) << "not found even before the restriction";
  EXPECT_EQ(quorvane::RestrictDllSearch(functions), quorvane::DllSearch::NoCurrentFolder);
  EXPECT_FALSE(Loads("quorvane_planted.dll")) << "the current folder is still searched";
  EXPECT_TRUE(Loads("quorvane_probe.dll")) << "the program's folder left the search: the old path was not taken";
  EXPECT_EQ(LoadedFrom("version.dll"), SystemFolder());
}

// The DLLs a program imports are looked for beside it first, unless Windows keeps them among its
// KnownDLLs, which always come from system32. The installer imports only those.
std::vector<std::string> ImportedDlls(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> dlls;
  auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    if (offset > image.size() || size > image.size() - offset) throw std::runtime_error("truncated image");
    return image.data() + offset;
  };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
  const std::size_t pe = static_cast<std::size_t>(dos.e_lfanew);
  IMAGE_FILE_HEADER file;
  std::memcpy(&file, at(pe + 4, sizeof file), sizeof file);
  const std::size_t optional = pe + 4 + sizeof file;
  WORD magic;
  std::memcpy(&magic, at(optional, 2), 2);
  IMAGE_DATA_DIRECTORY imports;
  const std::size_t directories = optional + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                                  ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                                  : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
  std::memcpy(&imports, at(directories + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof imports, sizeof imports), sizeof imports);
  const std::size_t sections = optional + file.SizeOfOptionalHeader;
  auto fileOffset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      std::memcpy(&section, at(sections + i * sizeof section, sizeof section), sizeof section);
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
        return rva - section.VirtualAddress + section.PointerToRawData;
    }
    throw std::runtime_error("address outside every section");
  };
  for (std::size_t entry = fileOffset(imports.VirtualAddress);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, at(entry, sizeof descriptor), sizeof descriptor);
    if (descriptor.Name == 0) break;
    std::string name = at(fileOffset(descriptor.Name), 1);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    dlls.push_back(name);
  }
  return dlls;
}

TEST(InstallerImports, AreAllKnownDllsOfWindows) {
  // KnownDLLs of Windows 7 and later, all but msvcrt.dll (the C runtime this toolchain links)
  // also of Windows XP.
  const std::set<std::string> known = {"advapi32.dll", "comdlg32.dll", "gdi32.dll",  "kernel32.dll",
                                       "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "rpcrt4.dll",
                                       "shell32.dll",  "user32.dll"};
  const char* list = std::getenv("QUORVANE_SETUP_EXES");
  const std::string all = list ? list : "";
  ASSERT_FALSE(all.empty()) << "QUORVANE_SETUP_EXES names no installer";
  for (std::string::size_type start = 0; start < all.size();) {
    std::string::size_type end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string path = "Z:" + all.substr(start, end - start);
    std::replace(path.begin(), path.end(), '/', '\\');
    start = end + 1;
    SCOPED_TRACE(path);
    const std::vector<std::string> dlls = ImportedDlls(path);
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_TRUE(known.count(dll)) << dll << " would be looked for beside the program";
  }
}

}  // namespace
