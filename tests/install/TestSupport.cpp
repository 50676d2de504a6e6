/*
 * Gives the installation tests their throwaway folders, expected file contents and scoped changes
 * to process state. The temporary folder is read once at program start, and every sandbox is
 * created below it, so a later change of TMP or TEMP does not move them. The scoped classes save
 * the old state in the constructor and restore it in the destructor, so overlapping scopes on the
 * same variable or folder must end in reverse order. Failures are mostly reported through
 * GoogleTest, while clean-up ignores errors.
 */
#include "TestSupport.h"

#include "Credit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_install {
namespace {

// The build passes the tools' paths as the build machine sees them; under Wine the machine's
// root is drive Z:.
std::string BuildPathInWine(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  // "/build/lame.exe" becomes "\build\lame.exe" and then "Z:\build\lame.exe"; a path that starts
  // with a drive letter only has its slashes turned.
  return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

std::string StartTempFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  // GetTempPathA ends its result with a backslash, which is why Sandbox appends its folder name
  // without one.
  return std::string(buffer, length);
}

// Taken before any test changes TMP or TEMP.
const std::string kTempAtStart = StartTempFolder();

// Works depth first, because RemoveDirectoryA removes only an empty folder. A missing folder is no
// error: the search finds nothing and the last call fails unnoticed.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      // Following "." would recurse without end, and ".." would delete the folder's siblings.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &entry));
    // An open search handle keeps the folder in use, so it is closed before the folder is removed.
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

std::string BuiltContent(const std::string& payloadName) {
  // The scripts are written out here, not taken from the constants the catalogue points at, so a
  // catalogue record with the wrong text or length fails. Only the maker's credit comes from its
  // header (the script-text tests check it against the window's line).
  if (payloadName == "quorv_ogg.bat") {
    return "@for /F \"delims=\" %%S in ('dir /S /A-D /B *.mp3') do @(\r\n"
           "\techo Quorvane v1.6 [07.12.2007], " QUORVANE_CREDIT_IN_SCRIPT "\r\n"
           "\t@start /B /WAIT /LOW lame --decode \"%%~dpnS.mp3\" - | oggenc --quiet -q0 -o \"%%~dpnS.ogg\" -\r\n"
           "\t@tag --simple --hidenames -t \"ENCODEDBY=Quorvane (MP3 to OGG)\" --fromfile \"%%~dpnS.mp3\" \"%%~dpnS.ogg\"\r\n"
           "\t@if EXIST \"%%~dpnS.ogg\" @del \"%%~dpnS.mp3\"\r\n"
           "\t@echo " + std::string(80, '-') + "\r\n"
           ")";
  }
  if (payloadName == "install.bat") {
    return "copy .\\lame.exe %WINDIR%\\lame.exe\r\n"
           "copy .\\oggenc.exe %WINDIR%\\oggenc.exe\r\n"
           "copy .\\tag.exe %WINDIR%\\tag.exe\r\n"
           "del .\\lame.exe\r\n"
           "del .\\oggenc.exe\r\n"
           "del .\\tag.exe\r\n"
           "del .\\install.bat";
  }
  const char* path = payloadName == "lame.exe"     ? QUORVANE_BUILT_LAME_EXE
                     : payloadName == "oggenc.exe" ? QUORVANE_BUILT_OGGENC_EXE
                     : payloadName == "tag.exe"    ? QUORVANE_BUILT_TAG_EXE
                                                   : nullptr;
  if (path == nullptr) {
    ADD_FAILURE() << "no built file for " << payloadName;
    return std::string();
  }
  const std::string content = ReadFileBytes(BuildPathInWine(path));
  // An empty tool fails here; otherwise it would compare equal to an empty installed file.
  EXPECT_FALSE(content.empty()) << path;
  return content;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
  // test a missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::string();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // ASSERT_TRUE leaves only this helper; the calling test records the failure but runs on.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void MakeDirectory(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path << ": error " << GetLastError();
}

void MakeDirectories(const std::string& path) {
  // The search starts at 3 to pass over the drive's "C:\". For "C:\a\b" the loop creates "C:\a"
  // and the call after it "C:\a\b". Results are ignored because existing parents make the call
  // fail; the final check decides.
  for (std::size_t end = path.find('\\', 3); end != std::string::npos; end = path.find('\\', end + 1)) {
    CreateDirectoryA(path.substr(0, end).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
  ASSERT_TRUE(DirectoryExists(path)) << path;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  // The order of a search depends on the file system, so sorting lets tests compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

void LogWineRetry(const std::string& line) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::string entry = std::string(stamp) + " " + line;
  std::fprintf(stderr, "%s\n", entry.c_str());
  // The folder tests/wine/wine.sh logs into, which it hands on (Wine passes the Unix
  // environment to Windows programs), as a path on Wine's drive Z: (the Unix root).
  const char* set = std::getenv("QUORVANE_WINE_RUNS");
  // Without an absolute Unix path, the line on stderr is the only record.
  if (!set || set[0] != '/') return;
  std::string runs = set;
  std::replace(runs.begin(), runs.end(), '/', '\\');
  // The log is UTF-8, as the rest of the session's output; the line is in the ANSI code page.
  std::wstring wide(entry.size(), L'\0');
  // A byte of the ANSI code page gives at most one UTF-16 unit, so the buffer suffices and is then
  // cut to the count returned.
  wide.resize(MultiByteToWideChar(CP_ACP, 0, entry.data(), static_cast<int>(entry.size()), &wide[0],
                                  static_cast<int>(wide.size())));
  // A UTF-16 unit needs at most three bytes in UTF-8; a Cyrillic letter, for instance, takes two.
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0],
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  std::ofstream log("Z:" + runs + "\\retries.log", std::ios::app | std::ios::binary);
  log << utf8 << "\n";
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return std::string(buffer, length);
}

Sandbox::Sandbox() {
  static std::atomic<int> counter{0};
  std::ostringstream name;
  name << kTempAtStart << "quorvane_install_" << GetCurrentProcessId() << "_" << counter++;
  path_ = name.str();
  // Process ids are reused, so a folder left by an earlier run may bear the same name.
  RemoveTree(path_);
  EXPECT_TRUE(CreateDirectoryA(path_.c_str(), nullptr)) << path_;
}

Sandbox::~Sandbox() { RemoveTree(path_); }

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value, bool unset) : name_(name) {
  char buffer[32768];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  hadOld_ = length > 0 && length < sizeof buffer;
  if (hadOld_) old_.assign(buffer, length);
  // A null value removes the variable instead of setting it to an empty text.
  SetEnvironmentVariableA(name, unset ? nullptr : value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableA(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& folder) : old_(CurrentDirectory()) {
  EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
}

// Windows does not remove a process's current folder, so this must run before the Sandbox holding
// the folder is destroyed: declare the Sandbox first.
ScopedCurrentDirectory::~ScopedCurrentDirectory() { SetCurrentDirectoryA(old_.c_str()); }

// Share mode 0 makes other opens fail while the handle lives. OPEN_ALWAYS creates a missing file,
// which stays behind after the lock ends.
LockedFile::LockedFile(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
  EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
}

LockedFile::~LockedFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

}  // namespace testing_install
