#include "Installation.h"

#include "Payloads.h"
#include "Processor.h"
#include "WinHandle.h"

#include <cstring>
#include <initializer_list>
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
const DWORD kInstallScriptTimeoutMs = 60 * 1000;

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

// Removes the temporary copies that were written when install.bat will not run to remove them.
void DeleteWrittenFiles(std::initializer_list<const char*> names, const std::vector<std::string>& failed) {
  for (const char* name : names) {
    bool written = true;
    for (const std::string& failure : failed) written = written && failure != name;
    if (written) DeleteFileA(name);
  }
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

// Starts install.bat from the temporary folder, hidden, and waits for it to end (bounded).
// The interpreter is the system's own cmd.exe: %ComSpec% is whatever the environment says,
// possibly another shell, and the quoting below relies on cmd's rules. With /s cmd removes
// only the outermost pair of quotes from what follows /c, so the script's path keeps its own
// quotes whatever the temporary path holds (spaces, parentheses, &). /d skips AutoRun commands.
// CREATE_NO_WINDOW: the script's output has no reader, and must not land in a console the
// installer happens to have.
bool RunInstallScript(const std::string& tempFolder) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::string interpreter = std::string(system, length) + "\\cmd.exe";
  std::string commandLine = "\"" + interpreter + "\" /d /s /c \"\"" + tempFolder + "install.bat\"\"";

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(interpreter.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      tempFolder.c_str(), &startup, &process)) {
    return false;
  }
  WinHandle processHandle(process.hProcess);
  WinHandle threadHandle(process.hThread);
  WaitForSingleObject(processHandle.Get(), kInstallScriptTimeoutMs);
  return true;
}

// Whether the file holds exactly the payload's bytes.
bool HoldsPayload(const std::string& path, const Payload& payload) {
  WinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart != payload.length) return false;
  std::vector<char> buffer(64 * 1024);
  for (std::uint32_t offset = 0; offset < payload.length;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) || read == 0 ||
        read > payload.length - offset || std::memcmp(buffer.data(), payload.bytes + offset, read) != 0) {
      return false;
    }
    offset += read;
  }
  return true;
}

void InstallPortable(const std::string& target) {
  const std::vector<std::string> failed = WritePayloads({"quorv_ogg.bat", "lame.exe", "oggenc.exe", "tag.exe"});
  if (!failed.empty()) {
    throw InstallError("Не удалось записать " + NameFiles(failed) + " в каталог " + Quoted(target) + ".");
  }
}

void InstallStandard(const std::string& target) {
  const std::vector<std::string> scriptFailed = WritePayloads({"quorv_ogg.bat"});

  const std::string temp = TempFolder();
  if (!SetCurrentDirectoryA(temp.c_str())) {
    throw InstallError("Не удалось перейти во временный каталог " + Quoted(temp) + ".");
  }
  const std::string windows = WindowsFolder();
  if (windows.empty()) {
    throw InstallError("Не удалось определить каталог Windows: переменная окружения WINDIR не задана.");
  }

  const auto tempFiles = {"lame.exe", "oggenc.exe", "tag.exe", "install.bat"};
  const std::vector<std::string> tempFailed = WritePayloads(tempFiles);
  if (!scriptFailed.empty() || !tempFailed.empty()) {
    DeleteWrittenFiles(tempFiles, tempFailed);
    std::string message;
    if (!scriptFailed.empty()) {
      message = "Не удалось записать " + NameFiles(scriptFailed) + " в каталог " + Quoted(target) + ".";
    }
    if (!tempFailed.empty()) {
      if (!message.empty()) message += " ";
      message += "Не удалось записать " + NameFiles(tempFailed) + " во временный каталог " + Quoted(temp) + ".";
    }
    throw InstallError(message);
  }

  if (!RunInstallScript(temp)) {
    DeleteWrittenFiles(tempFiles, {});
    throw InstallError("Не удалось запустить install.bat во временном каталоге " + Quoted(temp) + ".");
  }

  std::vector<std::string> notCopied;
  for (const char* tool : kTools) {
    if (!HoldsPayload(windows + "\\" + tool, FindPayload(tool))) notCopied.push_back(tool);
  }
  if (!notCopied.empty()) {
    throw InstallError("Не удалось скопировать " + NameFiles(notCopied) + " в каталог Windows " + Quoted(windows) +
                       ". Для этого нужны права администратора. Запустите установку от имени администратора "
                       "или выберите тип установки «Переноснимая».");
  }
}

}  // namespace

bool Desktop::ProcessorHasSse2() const { return quorvane_has_sse2(quorvane_cpuid) != 0; }

bool Desktop::Confirm(HWND owner, const char* text, const char* caption) const {
  return MessageBoxA(owner, text, caption, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void Desktop::ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const {
  MessageBoxA(owner, text, caption, type);
}

// Posted, not sent: the caller is usually a handler of that very window, which must be able to
// return before the window goes away.
void Desktop::Close(HWND owner) const {
  if (owner != nullptr) PostMessageA(owner, WM_CLOSE, 0, 0);
}

bool ForceDirectories(const std::string& folder) {
  if (folder.empty()) throw InstallError("Unable to create directory");
  std::string dir = folder;
  if (dir.back() == '\\') dir.pop_back();
  if (dir.size() < 3 || DirectoryExists(dir)) return true;
  const std::string parent = ExtractFilePath(dir);
  if (parent == dir) return true;
  // A relative text's first folder has the current folder as its parent, which exists.
  if (!parent.empty() && !ForceDirectories(parent)) return false;
  return CreateDirectoryA(dir.c_str(), nullptr) != FALSE;
}

void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner, const Desktop& desktop) {
  if (!desktop.ProcessorHasSse2() && !desktop.Confirm(owner, kNoSse2Text, kNoSse2Caption)) return;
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
    InstallStandard(target);
  }
  desktop.ShowMessage(owner, kCompletionText, kCompletionCaption, MB_ICONINFORMATION);
  desktop.Close(owner);
}

void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner) {
  static const Desktop desktop;
  PerformInstallation(targetFolder, mode, owner, desktop);
}

}  // namespace quorvane
