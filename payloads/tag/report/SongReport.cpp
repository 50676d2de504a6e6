#include "SongReport.h"

#include "ReportFile.h"
#include "ReportRun.h"
#include "RunSummary.h"

#include "LoopNames.h"

#include <windows.h>

#include <cwchar>
#include <functional>
#include <vector>

namespace tagtool {

const wchar_t kReportName[] = L"quorv_ogg - отчёт.txt";

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const wchar_t kTitle[] = L"Quorvane: песни, которые tag.exe оставил в MP3 или преобразовал, несмотря на повреждения";
const wchar_t kKeptLabel[] = L"MP3 сохранён: ";
const wchar_t kDamagedLabel[] = L"Преобразован, несмотря на повреждения: ";
const wchar_t kMadeLabel[] = L"Ogg готов, MP3 оставлен: ";
const wchar_t kLinkLabel[] = L"Папка-ссылка: ";
const wchar_t kLongLabel[] = L"Пути длиннее 260 знаков: ";
const wchar_t kDoubtLabel[] = L"Преобразован, проверьте кодировку тега: ";
const wchar_t kLeftOutLabel[] = L"Преобразован, но не всё из тегов перенесено: ";
const wchar_t* const kLabels[] = {kKeptLabel, kDamagedLabel, kMadeLabel, kLinkLabel, kLongLabel, kDoubtLabel,
                                  kLeftOutLabel};
// Which run of the script wrote an entry: the start of the process that ran tag.exe (cmd.exe), in
// local time, so that the next run can drop what an earlier one found and two runs
// at once keep each other's entries.
const wchar_t kRunLabel[] = L"  Запуск quorv_ogg.bat: ";
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, wcslen(prefix), prefix) == 0; }

// The outermost folder link on the way from the current folder to path; empty when none.
std::wstring LinkFolderOf(const std::wstring& path) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, base);
  size_t at = (n > 0 && n < MAX_PATH && _wcsnicmp(path.c_str(), base, n) == 0) ? n : 0;
  for (at = path.find(L'\\', at + 1); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    const std::wstring folder = path.substr(0, at);
    const DWORD attributes = GetFileAttributesW(toolsupport::OpenName(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return folder;
  }
  return std::wstring();
}

std::wstring Sentences(const Sentence& s) {
  return L"  Причина: " + s.what + L".\r\n  Что делать: " + s.todo + L"\r\n";
}

// Tag text in a report line: on one line, and not too long to read.
std::wstring Quote(const std::vector<std::wstring>& texts) {
  std::wstring line;
  for (const std::wstring& text : texts) {
    if (!line.empty()) line += L" / ";
    for (wchar_t c : text.substr(0, 60)) line += c < 0x20 ? L' ' : c;
    if (text.size() > 60) line += L"…";
  }
  return L"«" + line + L"»";
}

// Legacy tag text whose code page the evidence left open: the reading taken, and the other.
std::wstring DescribeDoubts(const SongOutcome& o) {
  std::wstring text;
  if (!o.doubts) return text;
  for (const legacy::Doubt& d : *o.doubts)
    text += std::wstring(L"  Кодировка тега не ясна: текст прочитан как ") + legacy::CharsetName(d.taken) + L" — " +
            Quote(d.takenTexts) + L", а в " + legacy::CharsetName(d.other) + L" был бы " + Quote(d.otherTexts) +
            L". Если верен второй вариант, исправьте теги OGG-файла\r\n";
  return text;
}

// Why a song stays an MP3: what its tags hold, where that kept it, else the gatekeeper's reason.
std::wstring Refusal(const SongOutcome& o) {
  if (!o.tagsReason.empty()) return L"  Причина: " + o.tagsReason + L"\r\n";
  return Sentences(DescribeRefusal(o.reason, o.audio, true));
}

// The entry of a song, and the key it stands under; none for a clean conversion.
std::wstring Entry(const SongOutcome& o, const std::wstring& damage, std::wstring& key) {
  key = o.source;
  const std::wstring doubts = DescribeDoubts(o);
  switch (o.fate) {
    case SongFate::Kept:
      if (o.reason.why == Why::LinkedFolder && !o.reason.where.empty()) {
        key = o.reason.where;
        return kLinkLabel + key + L"\r\n" + Sentences(DescribeRefusal(o.reason, nullptr, true));
      }
      return kKeptLabel + o.source + L"\r\n" + Refusal(o) +
             (damage.empty() ? L"" : L"  Найдено в MP3: " + damage + L"\r\n") + doubts;
    case SongFate::MadeButReadOnly:
      return kMadeLabel + o.source + L"\r\n  У MP3 стоит флаг «только чтение», поэтому quorv_ogg.bat его не "
             L"удаляет (отсюда сообщение cmd «Доступ запрещён»). Если MP3 больше не нужен, снимите флаг или удалите "
             L"его сами.\r\n";
    case SongFate::Converted:
      if (!damage.empty() || !o.leftOut.empty()) {
        std::wstring text = (damage.empty() ? kLeftOutLabel : kDamagedLabel) + o.source + L"\r\n";
        if (!damage.empty()) text += L"  Повреждения: " + damage + L"\r\n";
        if (!o.leftOut.empty()) {
          // Data that no player reads: the song converts without it, and the user learns what it was.
          text += L"  Не перенесено в OGG (эти данные читают только записавшие их программы): ";
          for (size_t i = 0; i < o.leftOut.size(); ++i) text += (i ? L"; " : L"") + o.leftOut[i];
          text += L"\r\n";
        }
        return text + doubts;
      }
      if (!doubts.empty()) return kDoubtLabel + o.source + L"\r\n" + doubts;
      break;
    case SongFate::Missing:
      break;
  }
  return std::wstring();
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The key an entry's first line names (a song, or a folder); empty for any other line.
std::wstring EntryKey(const std::wstring& line) {
  for (const wchar_t* label : kLabels)
    if (StartsWith(line, label)) return line.substr(wcslen(label));
  return std::wstring();
}

// A whole entry of a report: its lines, and the run its last line names.
struct ReportEntry {
  std::wstring key, head, lines, run;
};

// The whole entries of a report, or false when the text is no report of ours. A report cut short
// (earlier versions rewrote it in place, where a kill or a full disk could stop them) is ours all
// the same when it begins as ours do: the unfinished line at its end goes, and so does an entry
// that lost its last line with it (the run's line ends every entry).
bool ReadEntries(const std::string& text, std::vector<ReportEntry>& entries) {
  entries.clear();
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return (kBom + Utf8(kTitle) + "\r\n").compare(0, text.size(), text) == 0;
  if (text.compare(0, 3, kBom) != 0) return false;
  const std::vector<std::wstring> lines = Lines(Wide(text.substr(3, end - 2)));
  if (lines.empty() || lines[0] != kTitle) return false;
  ReportEntry current;
  const auto close = [&] {
    if (!current.lines.empty() && !current.run.empty()) entries.push_back(current);
    current = ReportEntry();
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::wstring key = EntryKey(lines[i]);
    if (!key.empty()) {
      close();
      current.key = key;
      current.head = lines[i];
      current.lines = lines[i] + L"\r\n";
    } else if (!current.lines.empty() && StartsWith(lines[i], L"  ")) {
      current.lines += lines[i] + L"\r\n";
      if (StartsWith(lines[i], kRunLabel)) current.run = lines[i].substr(wcslen(kRunLabel));
    }
  }
  close();
  return true;
}

std::wstring Extended(const std::wstring& path) { return toolsupport::OpenName(path); }

// A name that cmd handed over as a pattern ("???.mp3" for names the console cannot spell)
// exists while a file matches it.
bool Exists(const std::wstring& path) {
  if (path.find_first_of(L"?*") == std::wstring::npos)
    return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(Extended(path).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Whether the files still bear an entry out: the kept MP3 is there, the Ogg of a song converted
// despite damage is, and so is the folder an entry names. A song that another run converted
// since, or that the user took away, leaves the report.
bool StillTrue(const std::wstring& head) {
  const std::wstring key = EntryKey(head);
  const auto ogg = [&] {
    const size_t dot = key.find_last_of(L".\\");
    return (dot != std::wstring::npos && key[dot] == L'.' ? key.substr(0, dot) : key) + L".ogg";
  };
  if (StartsWith(head, kDamagedLabel)) return Exists(ogg());
  if (StartsWith(head, kMadeLabel)) return Exists(key) && Exists(ogg());
  return Exists(key);
}

// Windows compares names without case, Cyrillic included.
bool SameKey(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

struct Change {
  std::wstring key, entry;  // entry empty: the key's entry goes
};

bool UpdateEntries(const std::string& before, const std::vector<Change>& changes,
                   const std::function<bool(const std::wstring& run)>& keepRun,
                   const std::function<bool(const std::wstring& head)>& stillTrue, std::string& after) {
  std::vector<ReportEntry> entries;
  if (!ReadEntries(before, entries)) return false;
  std::vector<std::wstring> kept;  // the other entries, each with its lines
  for (const ReportEntry& e : entries) {
    bool changed = false;
    for (const Change& c : changes) changed = changed || SameKey(e.key, c.key);
    if (!changed && keepRun(e.run) && (!stillTrue || stillTrue(e.head))) kept.push_back(e.lines);
  }
  for (const Change& c : changes)
    if (!c.entry.empty()) kept.push_back(c.entry);
  after.clear();
  if (kept.empty()) return true;
  std::wstring text = std::wstring(kTitle) +
                      L"\r\nСписок составляет tag.exe при каждом запуске quorv_ogg.bat. Сохранённые MP3 не удалены: "
                      L"их можно проверить, заменить целой копией и запустить quorv_ogg.bat снова. Следующий "
                      L"запуск начинает список заново.\r\n";
  for (const std::wstring& e : kept) text += L"\r\n" + e;
  after = kBom + Utf8(text);
  return true;
}

// Sets or removes entries, each ending in this run's line. Returns an empty string, or what
// went wrong (in the user's language).
std::wstring UpdateReport(std::vector<Change> changes, const std::wstring& run, bool ru) {
  bool create = false;
  for (Change& c : changes)
    if (!c.entry.empty()) {
      c.entry += kRunLabel + run + L"\r\n";
      create = true;
    }
  const auto keep = [&](const std::wstring& other) { return other == run || RunGoingOn(other); };
  return RewriteReport(kReportName, create, ru, [&](const std::string& before, std::string& after) {
    return UpdateEntries(before, changes, keep, StillTrue, after);
  });
}

// The console's line for the report: where the details are, or why it could not be updated.
void TellReport(toolsupport::ConsoleText& err, std::wstring line, bool entry, const std::wstring& trouble, bool ru) {
  if (entry && trouble.empty())
    line += ru ? std::wstring(L". Подробности в файле \"") + kReportName + L"\"" : std::wstring(L". See \"") + kReportName + L"\"";
  err.Write(L"tag: " + line + L"\n");
  if (!trouble.empty())
    err.Write(L"tag: " + std::wstring(kReportName) + L": " + (ru ? L"отчёт не обновлён: " : L"the report was not updated: ") +
              trouble + L"\n");
}

}  // namespace

bool UpdateReportText(const std::string& before, const std::wstring& key, const std::wstring& entry,
                      const std::function<bool(const std::wstring& run)>& keepRun, std::string& after,
                      const std::function<bool(const std::wstring& head)>& stillTrue) {
  return UpdateEntries(before, {Change{key, entry}}, keepRun, stillTrue, after);
}

bool ReportOfOurs(const std::string& text) {
  std::vector<ReportEntry> entries;
  return ReadEntries(text, entries);
}

bool RussianUser() { return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_RUSSIAN; }

// A song that is not there: a path that cmd could not expand (".mp3"); a file whose name only
// begins like an .mp3 ("song.mp3x", which dir's short-name matching lists for "*.mp3"), which is
// no MP3 and is ignored; or a song converted and deleted meanwhile. True when it is told so.
// Whether this run named the folders of such paths already: one walk finds them all, and a
// collection may hold many of them.
static bool LongPathsTold(const std::wstring& run) {
  HANDLE file = CreateFileW(kReportName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  std::vector<ReportEntry> entries;
  if (!ReadEntries(text, entries)) return false;
  for (const ReportEntry& e : entries)
    if (StartsWith(e.head, kLongLabel) && e.run == run) return true;
  return false;
}

bool TellMissing(toolsupport::ConsoleText& err, const std::wstring& source, bool ru) {
  const size_t slash = source.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? source : source.substr(slash + 1);
  if (_wcsicmp(name.c_str(), L".mp3") == 0) {
    if (LongPathsTold(ThisRun()))
      err.Write(ru ? L"tag: песня с путём длиннее 260 знаков не преобразуется; её папка названа в отчёте\n"
                   : L"tag: a song with a path over 260 characters is not converted; the report names its folder\n");
    else
      TellUnnamedSongs(err, FindLongPaths());
    return true;
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(Extended(source + L"?*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  UpdateReport({Change{source, std::wstring()}}, ThisRun(), ru);
  const std::wstring other = source.substr(0, slash + 1) + data.cFileName;
  err.Write(L"tag: " + other + (ru ? L": не MP3 (его расширение не .mp3), пропущен\n" : L": no .mp3, skipped\n"));
  return true;
}

void TellSongOutcome(toolsupport::ConsoleText& err, const SongOutcome& given) {
  const bool ru = RussianUser();
  if (given.fate == SongFate::Missing && TellMissing(err, given.source, ru)) {
    NoteSongInRun(given, false);
    return;
  }
  SongOutcome o = given;
  if (o.reason.why == Why::LinkedFolder && o.reason.where.empty()) o.reason.where = LinkFolderOf(o.source);
  const bool mp3 = o.audio && o.audio->mp3;
  const std::wstring damageRu = mp3 ? DescribeDamage(o.audio->mp3Audio, true) : std::wstring();
  const std::wstring damage = ru ? damageRu : mp3 ? DescribeDamage(o.audio->mp3Audio, false) : std::wstring();
  std::wstring key;
  const std::wstring entry = Entry(o, damageRu, key);
  const std::wstring trouble = UpdateReport({Change{key, entry}}, ThisRun(), ru);
  NoteSongInRun(o, !damageRu.empty());

  std::wstring line;
  switch (o.fate) {
    case SongFate::Kept: {
      const Sentence why = DescribeRefusal(o.reason, o.audio, ru);
      const std::wstring what = ru && !o.tagsReason.empty() ? o.tagsReason : why.what;
      line = (ru ? L"MP3 сохранён: " : L"MP3 kept: ") + o.source + L" (" + what + L")";
      break;
    }
    case SongFate::MadeButReadOnly:
      line = ru ? L"Ogg готов, MP3 оставлен: " + o.source + L" (у него стоит флаг «только чтение»)"
                : L"Ogg made, MP3 kept: " + o.source + L" (it is read-only)";
      break;
    case SongFate::Converted:
      if (!damage.empty())
        line = ru ? L"Преобразован, несмотря на повреждения: " + o.source + L" (" + damage + L")"
                  : L"Converted despite damage: " + o.source + L" (" + damage + L")";
      else if (!o.leftOut.empty())
        line = ru ? L"Преобразован: " + o.source + L" (не перенесено из тегов: " + std::to_wstring(o.leftOut.size()) + L")"
                  : L"Converted: " + o.source + L" (" + std::to_wstring(o.leftOut.size()) + L" tag item(s) not carried)";
      else
        line = ru ? L"Преобразован: " + o.source : L"Converted: " + o.source;
      break;
    case SongFate::Missing:
      line = ru ? L"MP3 не найден: " + o.source + L" (его уже преобразовал другой запуск, или его убрали)"
                : L"MP3 not found: " + o.source + L" (another run converted it, or it was taken away)";
      break;
  }
  TellReport(err, line, !entry.empty(), trouble, ru);
}

void TellUnnamedSongs(toolsupport::ConsoleText& err, const std::vector<LongFolder>& folders) {
  const bool ru = RussianUser();
  std::vector<Change> changes;
  for (const LongFolder& f : folders)
    changes.push_back({f.folder, kLongLabel + f.folder + L"\r\n  Песен с такими путями в этой папке: " +
                                     std::to_wstring(f.songs) + L". cmd не передаёт такие пути программам, и эти "
                                     L"песни не преобразуются.\r\n  Что делать: переименуйте папки короче или "
                                     L"перенесите папку ближе к корню диска и запустите quorv_ogg.bat снова.\r\n"});
  const std::wstring trouble = changes.empty() ? std::wstring() : UpdateReport(changes, ThisRun(), ru);
  std::wstring line;
  if (folders.empty()) {
    line = ru ? L"cmd передал пустое имя песни (путь длиннее 260 знаков?), а такой песни здесь не найдено"
              : L"cmd handed over an empty song name (a path over 260 characters?), and no such song was found";
  } else {
    size_t songs = 0;
    for (const LongFolder& f : folders) songs += f.songs;
    line = ru ? L"песен с путём длиннее 260 знаков: " + std::to_wstring(songs) + L", в папках: " +
                    std::to_wstring(folders.size()) + L"; cmd не передаёт их, и они не преобразуются"
              : std::to_wstring(songs) + L" song(s) with a path over 260 characters in " + std::to_wstring(folders.size()) +
                    L" folder(s); cmd does not hand them over, so they are not converted";
  }
  TellReport(err, line, !changes.empty(), trouble, ru);
}

}  // namespace tagtool
