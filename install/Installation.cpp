#include "Installation.h"

#include "Payloads.h"
#include "Processor.h"
#include "Handles.h"

#include <ntsecapi.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {
namespace {

const char kCompletionCaption[] = "Установка завершена";
const char kCompletionText[] =
    "Установка завершена успешно! Для начала транскодирования запустите файл quorv_ogg.bat.";

const char kNoSse2Caption[] = "Процессор без SSE2";
const char kNoSse2Text[] =
    "Этот процессор не поддерживает SSE2, поэтому lame.exe и oggenc.exe на нём работать не будут: "
    "им нужен Pentium 4, Pentium M, Athlon 64 или более новый процессор.\n\n"
    "Всё равно установить (например, чтобы перенести программы на другой компьютер)?";

// install.bat copies about 1.5 MB; a minute leaves room for a slow disk or a virus scanner.
const DWORD kScriptTimeLimitMs = 60 * 1000;

const char* const kTools[] = {"lame.exe", "oggenc.exe", "tag.exe"};

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The text up to and including its last backslash or colon; empty when it has neither.
std::string ExtractFilePath(const std::string& path) {
  const std::size_t delimiter = path.find_last_of("\\:");
  return delimiter == std::string::npos ? std::string() : path.substr(0, delimiter + 1);
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string folder(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, &folder[0]);
  folder.resize(length < size ? length : 0);
  return folder;
}

// Puts the process's current folder back on every way out, so that after a failed attempt a
// relative folder text means the same thing when the user clicks Install again.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : saved_(CurrentDirectory()) {}
  ~CurrentDirectoryGuard() {
    if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
  }
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  std::string saved_;
};

std::string Quoted(const std::string& text) { return "«" + text + "»"; }

// "файл a" or "файлы a, b", for the messages that name what failed.
std::string NameFiles(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "файл " : "файлы ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text;
}

// Writes the named payloads into the current folder, each one even after another failed, and
// returns the names of those that were not written whole.
std::vector<std::string> WritePayloads(std::initializer_list<const char*> names) {
  std::vector<std::string> failed;
  for (const char* name : names) {
    if (!WritePayload(FindPayload(name))) failed.push_back(name);
  }
  return failed;
}

// The folder GetTempPathA reports, with its trailing backslash; it must fit 255 characters.
std::string TempFolder() {
  char buffer[256];
  const DWORD length = GetTempPathA(255, buffer);
  if (length == 0 || length >= 255) throw InstallError("Не удалось определить временный каталог.");
  return std::string(buffer, length);
}

// install.bat copies into %WINDIR%, so that is the folder to check afterwards.
std::string WindowsFolder() {
  const DWORD size = GetEnvironmentVariableA("WINDIR", nullptr, 0);
  if (size == 0) return std::string();
  std::string folder(size, '\0');
  const DWORD length = GetEnvironmentVariableA("WINDIR", &folder[0], size);
  folder.resize(length < size ? length : 0);
  return folder;
}

// Whether the open file holds exactly the payload's bytes, read from its start.
bool HoldsPayload(HANDLE file, const Payload& payload) {
  LARGE_INTEGER size;
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != payload.length ||
      !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  for (std::uint32_t offset = 0; offset < payload.length;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) || read == 0 ||
        read > payload.length - offset || std::memcmp(buffer.data(), payload.bytes + offset, read) != 0) {
      return false;
    }
    offset += read;
  }
  return true;
}

bool HoldsPayload(const std::string& path, const Payload& payload) {
  winapi::WinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsValid() && HoldsPayload(file.Get(), payload);
}

// The folder in which install.bat and the tools wait for the script. The installer usually runs
// elevated, while the temporary folder is writable by every process of the user: whatever lies
// there when the elevated script starts is what runs, and what lands in the Windows folder. So:
// - a new folder whose random name nobody can have made beforehand (an existing one is never
//   taken over), held open so that nobody can rename or delete it;
// - each file created anew, then held open for reading only, sharing no writing and no deleting,
//   and checked byte for byte through that very handle, so what the script reads is what was
//   checked;
// - afterwards, whatever is left of it removed (the script's own del lines cannot delete the held
//   files).
class ScriptFolder {
 public:
  explicit ScriptFolder(const std::string& temp) {
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      unsigned char random[12];
      if (!RtlGenRandom(random, sizeof random)) break;
      std::string name = "quorvane-";
      for (unsigned char byte : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
      }
      const std::string candidate = temp + name;
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        path_ = candidate;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (path_.empty()) throw InstallError("Не удалось создать каталог во временном каталоге " + Quoted(temp) + ".");
    // Without FILE_SHARE_DELETE nobody can rename or remove the folder while we hold it.
    folder_.reset(new winapi::WinHandle(CreateFileA(path_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!folder_->IsValid()) {
      RemoveDirectoryA(path_.c_str());
      throw InstallError("Не удалось создать каталог во временном каталоге " + Quoted(temp) + ".");
    }
  }

  ~ScriptFolder() {
    Release();
    folder_.reset();
    // A file or the folder can stay busy for a moment after the script has ended (a virus scanner
    // looking at the new programs, the ended script's working folder): up to two seconds.
    for (int attempt = 0; attempt < 40; ++attempt) {
      bool filesGone = true;
      for (const std::string& name : written_) {
        if (!DeleteFileA((path_ + "\\" + name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) filesGone = false;
      }
      if (RemoveDirectoryA(path_.c_str())) return;
      const DWORD error = GetLastError();
      // Gone already, or someone else's file inside: that one is not ours to remove.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || (filesGone && error == ERROR_DIR_NOT_EMPTY)) {
        return;
      }
      Sleep(50);
    }
  }

  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  // The folder, with a trailing backslash.
  std::string Path() const { return path_ + "\\"; }

  // Writes the payload as a new file and keeps it held; false when it could not be written whole.
  bool Write(const Payload& payload) {
    const std::string path = path_ + "\\" + payload.name;
    {
      winapi::WinHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.IsValid()) return false;
      written_.push_back(payload.name);
      DWORD written = 0;
      const bool wrote = WriteFile(file.Get(), payload.bytes, payload.length, &written, nullptr) != FALSE &&
                         written == payload.length;
      if (!file.Close() || !wrote) return false;
    }
    // Between closing and reopening another process could swap the file; the check below reads
    // through the held handle, so a swap is caught and nothing can change the file after it.
    std::unique_ptr<winapi::WinHandle> held(new winapi::WinHandle(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!held->IsValid() || !HoldsPayload(held->Get(), payload)) return false;
    held_.push_back(std::move(held));
    return true;
  }

  // Lets go of the files, once the script has ended.
  void Release() { held_.clear(); }

 private:
  std::string path_;
  std::unique_ptr<winapi::WinHandle> folder_;
  std::vector<std::unique_ptr<winapi::WinHandle>> held_;
  std::vector<std::string> written_;
};

// Starts install.bat from its folder, hidden, and returns the process.
// The interpreter is the system's own cmd.exe: %ComSpec% is whatever the environment says,
// possibly another shell, and the quoting below relies on cmd's rules. With /s cmd removes
// only the outermost pair of quotes from what follows /c, so the script's path keeps its own
// quotes whatever the temporary path holds (spaces, parentheses, &). /d skips AutoRun commands.
// CREATE_NO_WINDOW: the script's output has no reader, and must not land in a console the
// installer happens to have.
HANDLE StartInstallScript(const std::string& folder) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::string interpreter = std::string(system, length) + "\\cmd.exe";
  std::string commandLine = "\"" + interpreter + "\" /d /s /c \"\"" + folder + "install.bat\"\"";

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(interpreter.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// A tool's file in the Windows folder as it was before the script ran, to tell afterwards whether
// the installation changed it.
struct FileState {
  bool exists = false;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
};

FileState StateOf(const std::string& path) {
  FileState state;
  state.exists = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &state.data) != FALSE;
  return state;
}

bool SameState(const FileState& a, const FileState& b) {
  return a.exists == b.exists &&
         (!a.exists || (a.data.nFileSizeLow == b.data.nFileSizeLow && a.data.nFileSizeHigh == b.data.nFileSizeHigh &&
                        CompareFileTime(&a.data.ftLastWriteTime, &b.data.ftLastWriteTime) == 0 &&
                        a.data.dwFileAttributes == b.data.dwFileAttributes));
}

// Why a tool could not be put into the Windows folder, found by trying what copy tried: opening
// the file there for writing (or, when it is missing, creating it, which leaves nothing behind).
enum class CopyFailure { AccessDenied, InUse, FolderMissing, Other };

CopyFailure WhyNotWritable(const std::string& path) {
  const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  winapi::WinHandle probe(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                              exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (probe.IsValid()) return CopyFailure::Other;
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return CopyFailure::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return CopyFailure::InUse;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return CopyFailure::FolderMissing;
    default:
      return CopyFailure::Other;
  }
}

void InstallPortable(const std::string& target) {
  const std::vector<std::string> failed = WritePayloads({"quorv_ogg.bat", "lame.exe", "oggenc.exe", "tag.exe"});
  if (!failed.empty()) {
    throw InstallError("Не удалось записать " + NameFiles(failed) + " в каталог " + Quoted(target) + ".");
  }
}

// The message for the tools that did not reach the Windows folder, by cause.
std::string NotCopiedMessage(const std::vector<std::string>& tools, bool timedOut, DWORD timeLimitMs,
                             const std::string& windows) {
  if (timedOut) {
    return "Копирование в каталог Windows " + Quoted(windows) + " не завершилось за " +
           std::to_string((timeLimitMs + 999) / 1000) + " с: " + NameFiles(tools) +
           (tools.size() == 1 ? " не установлен" : " не установлены") +
           ". Возможно, диск занят или копирование задерживает антивирус. Запустите установку снова.";
  }
  std::vector<std::string> denied, inUse, missing, other;
  for (const std::string& tool : tools) {
    switch (WhyNotWritable(windows + "\\" + tool)) {
      case CopyFailure::AccessDenied: denied.push_back(tool); break;
      case CopyFailure::InUse: inUse.push_back(tool); break;
      case CopyFailure::FolderMissing: missing.push_back(tool); break;
      case CopyFailure::Other: other.push_back(tool); break;
    }
  }
  std::string message;
  auto add = [&message](const std::string& sentence) { message += (message.empty() ? "" : " ") + sentence; };
  const std::string into = " в каталог Windows " + Quoted(windows);
  if (!denied.empty()) {
    add("Не удалось скопировать " + NameFiles(denied) + into +
        ": доступ запрещён. Для этого нужны права администратора. Запустите установку от имени администратора "
        "или выберите тип установки «Переноснимая».");
  }
  if (!inUse.empty()) {
    add("Не удалось скопировать " + NameFiles(inUse) + into + ": " +
        (inUse.size() == 1 ? "файл используется" : "файлы используются") +
        " другой программой. Закройте программы, которые " + (inUse.size() == 1 ? "его" : "их") +
        " используют, и запустите установку снова.");
  }
  if (!missing.empty()) {
    add("Не удалось скопировать " + NameFiles(missing) + ": каталог Windows " + Quoted(windows) + " не найден.");
  }
  if (!other.empty()) {
    add("Не удалось скопировать " + NameFiles(other) + into + ": после копирования " +
        (other.size() == 1 ? "файл не совпадает с устанавливаемым." : "файлы не совпадают с устанавливаемыми."));
  }
  return message;
}

void InstallStandard(const std::string& target, HWND owner, const InstallationHost& host) {
  const std::vector<std::string> scriptFailed = WritePayloads({"quorv_ogg.bat"});

  const std::string temp = TempFolder();
  const std::string windows = WindowsFolder();
  if (windows.empty()) {
    throw InstallError("Не удалось определить каталог Windows: переменная окружения WINDIR не задана.");
  }

  ScriptFolder folder(temp);
  std::vector<std::string> tempFailed;
  for (const char* name : {"lame.exe", "oggenc.exe", "tag.exe", "install.bat"}) {
    if (!folder.Write(FindPayload(name))) tempFailed.push_back(name);
  }
  if (!scriptFailed.empty() || !tempFailed.empty()) {
    std::string message;
    if (!scriptFailed.empty()) {
      message = "Не удалось записать " + NameFiles(scriptFailed) + " в каталог " + Quoted(target) + ".";
    }
    if (!tempFailed.empty()) {
      if (!message.empty()) message += " ";
      message += "Не удалось записать " + NameFiles(tempFailed) + " во временный каталог " + Quoted(folder.Path()) + ".";
    }
    throw InstallError(message);
  }

  FileState before[3];
  for (int i = 0; i < 3; ++i) before[i] = StateOf(windows + "\\" + kTools[i]);

  winapi::WinHandle script(StartInstallScript(folder.Path()));
  if (!script.IsValid()) {
    throw InstallError("Не удалось запустить install.bat во временном каталоге " + Quoted(folder.Path()) + ".");
  }
  const DWORD timeLimit = host.ScriptTimeLimit();
  const bool ended = host.WaitForScript(owner, script.Get(), timeLimit);
  if (!ended) {
    // A script past its time is stopped: the installation reports failure, so nothing of it may
    // go on copying after the message. What it left half-copied is removed below.
    TerminateProcess(script.Get(), 1);
    WaitForSingleObject(script.Get(), 10 * 1000);
  }
  folder.Release();

  std::vector<std::string> notCopied;
  for (int i = 0; i < 3; ++i) {
    const std::string path = windows + "\\" + kTools[i];
    if (HoldsPayload(path, FindPayload(kTools[i]))) continue;
    notCopied.push_back(kTools[i]);
    // Nothing that differs from the payload may stay in a folder on everybody's search path if
    // this run put it there; a file that was there before and was left alone is the user's.
    if (!SameState(before[i], StateOf(path))) DeleteFileA(path.c_str());
  }
  if (!notCopied.empty()) throw InstallError(NotCopiedMessage(notCopied, !ended, timeLimit, windows));
}

}  // namespace

bool InstallationHost::ProcessorHasSse2() const { return quorvane_has_sse2(quorvane_cpuid) != 0; }

bool InstallationHost::Confirm(HWND owner, const char* text, const char* caption) const {
  return MessageBoxA(owner, text, caption, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void InstallationHost::ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const {
  MessageBoxA(owner, text, caption, type);
}

// Posted, not sent: the caller is usually a handler of that very window, which must be able to
// return before the window goes away.
void InstallationHost::Close(HWND owner) const {
  if (owner != nullptr) PostMessageA(owner, WM_CLOSE, 0, 0);
}

bool InstallationHost::WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const {
  const bool disable = owner != nullptr && IsWindow(owner) && IsWindowEnabled(owner);
  // Disabling the window takes the keyboard focus from its control; it goes back afterwards.
  const HWND focus = GetFocus();
  if (disable) EnableWindow(owner, FALSE);
  const HCURSOR waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  const HCURSOR previousCursor = SetCursor(waitCursor);
  const DWORD start = GetTickCount();
  bool ended = false;
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < milliseconds ? milliseconds - elapsed : 0;
    // After WM_QUIT no more messages are handled here; it is posted again for the main loop.
    const DWORD result = quit ? WaitForSingleObject(process, left)
                              : MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (quit || result != WAIT_OBJECT_0 + 1) break;  // time is up, or the wait failed
    MSG message;
    while (!quit && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // The pointer over a window sets that window's cursor again; keep showing that we are busy.
    SetCursor(waitCursor);
  }
  SetCursor(previousCursor);
  if (disable) {
    EnableWindow(owner, TRUE);
    if (focus != nullptr && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return ended;
}

DWORD InstallationHost::ScriptTimeLimit() const { return kScriptTimeLimitMs; }

bool ForceDirectories(const std::string& folder) {
  if (folder.empty()) throw InstallError("Unable to create directory");
  // From the folder up to the first parent that counts as done, then created downwards; each
  // level drops one trailing backslash of its own text.
  std::vector<std::string> missing;
  std::string dir = folder;
  for (;;) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.size() < 3 || DirectoryExists(dir)) break;
    const std::string parent = ExtractFilePath(dir);
    if (parent == dir) break;
    missing.push_back(dir);
    // A relative text's first folder has the current folder as its parent, which exists.
    if (parent.empty()) break;
    dir = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryA(it->c_str(), nullptr)) return false;
  }
  return true;
}

void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner, const InstallationHost& host) {
  if (!host.ProcessorHasSse2() && !host.Confirm(owner, kNoSse2Text, kNoSse2Caption)) return;
  ForceDirectories(targetFolder);
  if (!DirectoryExists(targetFolder)) {
    throw InstallError("Не удалось создать каталог " + Quoted(targetFolder) + ".");
  }
  CurrentDirectoryGuard restoreCurrentDirectory;
  if (!SetCurrentDirectoryA(targetFolder.c_str())) {
    throw InstallError("Не удалось перейти в каталог " + Quoted(targetFolder) + ".");
  }
  const std::string target = CurrentDirectory();
  if (mode == InstallMode::Portable) {
    InstallPortable(target);
  } else {
    InstallStandard(target, owner, host);
  }
  host.ShowMessage(owner, kCompletionText, kCompletionCaption, MB_ICONINFORMATION);
  host.Close(owner);
}

void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner) {
  static const InstallationHost host;
  PerformInstallation(targetFolder, mode, owner, host);
}

}  // namespace quorvane
