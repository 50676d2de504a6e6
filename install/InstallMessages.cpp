/*
 * Builds the Russian texts the installation shows the user: captions, questions, failure reports
 * and the closing notes about files of other programs. Small helpers turn lists of names into
 * quoted or comma-separated text, and the public functions set that text into sentences, choosing
 * singular or plural by whether the list holds exactly one name. The functions share no state and
 * return plain strings, so showing or throwing them is left to the caller. Only SystemReason asks
 * Windows for anything, namely its own description of an error code.
 */
#include "InstallMessages.h"

namespace quorvane {
namespace messages {
namespace {

std::string Quoted(const std::string& text) { return "«" + text + "»"; }

// "файл a" or "файлы a, b", for the messages that name what failed.
std::string NameFiles(const std::vector<std::string>& names) {
  // The singular is for a count of exactly one, so an empty list would give the plural word with
  // no name after it; callers should pass at least one name. Two names give "файлы lame.exe,
  // tag.exe".
  std::string text = names.size() == 1 ? "файл " : "файлы ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text;
}

// "a, b", the bare names.
std::string Names(const std::vector<ForeignFile>& files) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) text += (i == 0 ? "" : ", ") + files[i].tool;
  return text;
}

// NameFiles works on plain strings, so this drops the aside names and keeps the order of the list.
std::vector<std::string> Tools(const std::vector<ForeignFile>& files) {
  std::vector<std::string> tools;
  for (const ForeignFile& file : files) tools.push_back(file.tool);
  return tools;
}

// "«a», «b»", the names each is kept under, in the folder when one is given.
std::string AsideNames(const std::vector<ForeignFile>& files, const std::string& folder) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The folder must come without a trailing backslash, since one is inserted here. An empty
    // folder gives «lame.exe.quorvane-foreign», while C:\Windows gives
    // «C:\Windows\lame.exe.quorvane-foreign».
    text += (i == 0 ? "" : ", ") + Quoted(folder.empty() ? files[i].asideName : folder + "\\" + files[i].asideName);
  }
  return text;
}

}  // namespace

// The result has no closing full stop, because the callers go on with their own. For error 5, a
// system text "Access is denied." plus line break becomes "Access is denied (код ошибки 5)".
std::string SystemReason(DWORD error) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of our pointer,
  // hence the cast, and the system's buffer must be released with LocalFree.
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments
  // are passed for them.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // When the system has no text for the code, the pointer stays null and the reason empty, so the
  // message falls back to the bare code.
  std::string reason(text ? text : "", text ? length : 0);
  if (text) LocalFree(text);
  // The system's sentence ends in a full stop and a line break; the message goes on after it.
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  const std::string code = "код ошибки " + std::to_string(error);
  return reason.empty() ? code : reason + " (" + code + ")";
}

const char kCompletionCaption[] = "Установка завершена";
const char kCompletionText[] =
    "Установка завершена успешно! Для начала транскодирования запустите файл quorv_ogg.bat.";

const char kNoSse2Caption[] = "Процессор без SSE2";
const char kNoSse2Text[] =
    "Этот процессор не поддерживает SSE2, поэтому lame.exe и oggenc.exe на нём работать не будут: "
    "им нужен Pentium 4, Pentium M, Athlon 64 или более новый процессор.\n\n"
    "Всё равно установить (например, чтобы перенести программы на другой компьютер)?";

// These three differ in what they claim about the disk: files removed, nothing changed, or no
// claim at all. Pick the one that matches what the run really did.
const char kAddedFilesRemoved[] = "Установка отменена, добавленные ею файлы удалены.";
const char kNothingChanged[] = "Установка отменена, ничего не изменено.";
const char kCancelled[] = "Установка отменена.";

std::string FolderNotCreated(const std::string& folder) { return "Не удалось создать каталог " + Quoted(folder) + "."; }

std::string FolderNotEntered(const std::string& folder) {
  return "Не удалось перейти в каталог " + Quoted(folder) + ".";
}

std::string TempFolderUnknown() { return "Не удалось определить временный каталог."; }

std::string WindowsFolderUnknown() { return "Не удалось определить каталог Windows."; }

std::string ScriptFolderNotCreated(const std::string& temp) {
  return "Не удалось создать каталог во временном каталоге " + Quoted(temp) + ".";
}

std::string ScriptFolderNotOurs(const std::string& folder) {
  return "Каталог " + Quoted(folder) + " во временном каталоге подменён другой программой.";
}

std::string NotWritten(const std::vector<std::string>& names, const std::string& folder) {
  return "Не удалось записать " + NameFiles(names) + " в каталог " + Quoted(folder) + ".";
}

std::string NotWrittenToTemp(const std::vector<std::string>& names, const std::string& folder) {
  return "Не удалось записать " + NameFiles(names) + " во временный каталог " + Quoted(folder) + ".";
}

std::string ScriptNotStarted(const std::string& folder, DWORD error) {
  return "Не удалось запустить install.bat во временном каталоге " + Quoted(folder) + ": " + SystemReason(error) + ".";
}

std::string ForeignTools(const std::vector<std::string>& names, const std::string& folder) {
  const bool one = names.size() == 1;
  return "В каталоге " + Quoted(folder) + (one ? " лежит чужой " : " лежат чужие ") + NameFiles(names) +
         ": скрипт quorv_ogg.bat, запущенный в этом каталоге, выполнит " + (one ? "его" : "их") +
         " вместо программ, установленных в каталог Windows. Удалите или переименуйте " + (one ? "его" : "их") +
         " и запустите установку снова.";
}

std::string ForeignCaption(const std::vector<ForeignFile>& files) {
  return files.size() == 1 ? "Файл другой программы в каталоге Windows" : "Файлы других программ в каталоге Windows";
}

std::string ForeignQuestion(const std::vector<ForeignFile>& files, const std::string& windows) {
  const bool one = files.size() == 1;
  // The text names the «Нет» button and the «Переноснимая» type, so it needs a box with a No
  // button and must follow the caption of rbtnPortable if that changes.
  const std::string choice =
      "\n\nЧтобы ничего не менять в каталоге Windows, нажмите «Нет» и выберите тип установки «Переноснимая».";
  const std::string start = "В каталоге Windows " + Quoted(windows) + " уже есть " + NameFiles(Tools(files));
  if (one) {
    // The folder is already named at the start, so the bare aside names are enough. When the list
    // comes from ForeignToolsAside::Find they are a forecast: SetAside takes a later number if a
    // name has been taken meanwhile.
    return start + " другой программы. Установка переименует его в " + AsideNames(files, "") +
           " (он останется в том же каталоге) и запишет на его место свой " + files[0].tool +
           "; если установка не удастся, файлу вернётся прежнее имя.\n\nЕсли другая программа запускает " +
           files[0].tool + " из каталога Windows, она будет запускать новый файл. Продолжить установку?" + choice;
  }
  return start + " других программ. Установка переименует их в " + AsideNames(files, "") +
         " (они останутся в том же каталоге) и запишет на их место свои файлы; если установка не удастся, файлам "
         "вернутся прежние имена.\n\nЕсли другие программы запускают эти файлы из каталога Windows, они будут "
         "запускать новые. Продолжить установку?" + choice;
}

std::string ForeignNotSetAside(const std::string& tool, const std::string& windows, DWORD error) {
  return "Не удалось переименовать " + NameFiles({tool}) + " другой программы в каталоге Windows " + Quoted(windows) +
         ": " + SystemReason(error) + ".";
}

std::string ForeignPutBack(const std::vector<ForeignFile>& files) {
  // The sentence needs the dative "Файлу" or "Файлам", which NameFiles cannot supply, so the noun
  // is written here and Names adds the bare list.
  return files.size() == 1 ? "Файлу " + Names(files) + " другой программы возвращено прежнее имя."
                           : "Файлам " + Names(files) + " других программ возвращены прежние имена.";
}

std::string ForeignNotPutBack(const std::vector<ForeignFile>& files, const std::string& windows) {
  if (files.size() == 1) {
    // Full paths this time, because the user has to find the file and rename it by hand.
    return "Файлу " + Names(files) + " другой программы не удалось вернуть прежнее имя: он сохранён под именем " +
           AsideNames(files, windows) + ". Переименуйте его обратно в " + files[0].tool + ".";
  }
  // Both lists run in the same order, so the first name belongs to the first path and so on; that
  // is how the user pairs them.
  return "Файлам " + Names(files) + " других программ не удалось вернуть прежние имена: они сохранены под именами " +
         AsideNames(files, windows) + ". Переименуйте их обратно.";
}

std::string ForeignKept(const std::vector<ForeignFile>& files, const std::string& windows) {
  return files.size() == 1 ? "Файл " + Names(files) + " другой программы, который был в каталоге Windows, сохранён под "
                                 "именем " + AsideNames(files, windows) + "."
                           : "Файлы " + Names(files) + " других программ, которые были в каталоге Windows, сохранены "
                                 "под именами " + AsideNames(files, windows) + ".";
}

std::string TimedOut(const std::vector<std::string>& tools, DWORD timeLimitMs, const std::string& windows) {
  // Milliseconds are rounded up to whole seconds: 1500 gives 2499 / 1000 = 2, and 60000 stays 60.
  // A limit below one second thus reads as 1, not 0.
  return "Копирование в каталог Windows " + Quoted(windows) + " не завершилось за " +
         std::to_string((timeLimitMs + 999) / 1000) + " с: " + NameFiles(tools) +
         (tools.size() == 1 ? " не установлен" : " не установлены") +
         ". Возможно, диск занят или копирование задерживает антивирус. Запустите установку снова.";
}

// Sorts the tools by cause, then writes one sentence per cause that occurred, in a fixed order.
// With lame.exe and tag.exe denied and oggenc.exe in use, the first sentence names the two and the
// second names oggenc.exe. An empty list gives an empty text.
std::string NotCopiedByCause(const std::vector<NotCopied>& tools, const std::string& windows) {
  std::vector<std::string> denied, inUse, missing, other;
  for (const NotCopied& tool : tools) {
    // There is no default, so a cause without a case here would drop its tool from the message. A
    // new CopyFailure value needs a case, a list and a sentence below.
    switch (tool.cause) {
      case CopyFailure::AccessDenied: denied.push_back(tool.tool); break;
      case CopyFailure::InUse: inUse.push_back(tool.tool); break;
      case CopyFailure::FolderMissing: missing.push_back(tool.tool); break;
      case CopyFailure::Other: other.push_back(tool.tool); break;
    }
  }
  std::string message;
  // Puts a space before each sentence except the first, whichever cause that happens to be.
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
    // Leaves out the shared "into" phrase, since this sentence names the Windows folder itself as
    // what was not found.
    add("Не удалось скопировать " + NameFiles(missing) + ": каталог Windows " + Quoted(windows) + " не найден.");
  }
  if (!other.empty()) {
    // Other is worded as a mismatch found after copying, so a cause that means something else
    // should not be filed under it.
    add("Не удалось скопировать " + NameFiles(other) + into + ": после копирования " +
        (other.size() == 1 ? "файл не совпадает с устанавливаемым." : "файлы не совпадают с устанавливаемыми."));
  }
  return message;
}

}  // namespace messages
}  // namespace quorvane
