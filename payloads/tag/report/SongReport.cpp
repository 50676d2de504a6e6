#include "SongReport.h"

#include "ReportFile.h"
#include "RunSummary.h"

#include <windows.h>
#include <tlhelp32.h>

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
// Which run of the script wrote an entry: its process and that process's start, so that the
// next run can drop what an earlier one found and two runs at once keep each other's entries.
const wchar_t kRunLabel[] = L"  Запуск (процесс/время начала): ";

struct Run {
  DWORD process = 0;
  unsigned long long started = 0;
  std::wstring Text() const { return std::to_wstring(process) + L"/" + std::to_wstring(started); }
};

unsigned long long StartOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The script's run is the process that started tag.exe (cmd.exe).
Run ThisRun() {
  Run run;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return run;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) run.process = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  if (HANDLE parent = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, run.process)) {
    run.started = StartOf(parent);
    CloseHandle(parent);
  }
  return run;
}

// Is the run that wrote an entry ("process/start") still going?
bool RunGoingOn(const std::wstring& text) {
  const size_t slash = text.find(L'/');
  if (slash == std::wstring::npos) return false;
  const auto number = [&](size_t from, size_t to) {
    unsigned long long n = 0;
    for (size_t i = from; i < to && text[i] >= L'0' && text[i] <= L'9'; ++i) n = n * 10 + (text[i] - L'0');
    return n;
  };
  const DWORD process = static_cast<DWORD>(number(0, slash));
  const unsigned long long started = number(slash + 1, text.size());
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, process);
  if (!h) return false;
  const bool going = StartOf(h) == started && started != 0 && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return going;
}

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

// Seconds with one decimal, in the language's own way ("1,5 с", "1.5 s").
std::wstring Seconds(uint64_t samples, int rate, bool russian) {
  const uint64_t tenths = rate > 0 ? (samples * 10 + static_cast<uint64_t>(rate) / 2) / static_cast<uint64_t>(rate) : 0;
  return std::to_wstring(tenths / 10) + (russian ? L"," : L".") + std::to_wstring(tenths % 10) + (russian ? L" с" : L" s");
}

std::wstring N(uint64_t n) { return std::to_wstring(n); }

// What the walker found wrong with an MP3 that converts all the same; empty when nothing.
std::wstring DescribeDamage(const Mp3Audio& a, bool ru) {
  std::vector<std::wstring> parts;
  if (a.leadingBytes)
    parts.push_back(ru ? N(a.leadingBytes) + L" байт посторонних данных перед звуком"
                       : N(a.leadingBytes) + L" bytes of other data before the audio");
  if (a.gaps)
    parts.push_back(ru ? L"повреждённых мест внутри: " + N(a.gaps) + L" (пропущено " + N(a.gapBytes) + L" байт)"
                       : N(a.gaps) + L" damaged stretch(es) inside (" + N(a.gapBytes) + L" bytes skipped)");
  if (a.cutLastFrame) parts.push_back(ru ? L"последний кадр обрезан" : L"its last frame is cut short");
  if (a.trailingBytes)
    parts.push_back(ru ? N(a.trailingBytes) + L" байт посторонних данных после звука"
                       : N(a.trailingBytes) + L" bytes of other data after the audio");
  if (a.joinedHeaders)
    parts.push_back(ru ? L"склеен из нескольких MP3 (" + N(a.joinedHeaders + 1) + L")"
                       : L"joined from " + N(a.joinedHeaders + 1) + L" MP3 files");
  if (a.layer && a.layer != 3)
    parts.push_back(ru ? L"звук MPEG Layer " + std::wstring(a.layer == 1 ? L"I" : L"II") + L", а не обычный MP3 (Layer III)"
                       : L"MPEG layer " + std::wstring(a.layer == 1 ? L"I" : L"II") + L" audio, not MP3 (layer III)");
  if (a.announcedFrames && a.announcedFrames != a.frames)
    parts.push_back(ru ? L"заголовок обещает кадров: " + N(a.announcedFrames) + L", в файле: " + N(a.frames)
                       : L"its header announces " + N(a.announcedFrames) + L" frames, it holds " + N(a.frames));
  if (a.headerSamples > a.decodedSamples)
    parts.push_back(ru ? L"по сравнению со своим заголовком MP3 не хватает " +
                             Seconds(a.headerSamples - a.decodedSamples, a.sampleRate, true) + L" звука"
                       : L"it lacks " + Seconds(a.headerSamples - a.decodedSamples, a.sampleRate, false) +
                             L" of audio against its own header");
  std::wstring text;
  for (const std::wstring& part : parts) text += (text.empty() ? L"" : L"; ") + part;
  return text;
}

// Why the song stays an MP3, in plain words.
std::wstring DescribeRefusal(const SongOutcome& o, bool ru) {
  const SourceAudio* s = o.audio;
  if (s && s->mp3) {
    const Mp3Audio& a = s->mp3Audio;
    switch (a.problem) {
      case Mp3Problem::NoAudio:
        return ru ? L"в файле не найден звук MPEG: это не MP3 или файл сильно повреждён"
                  : L"no MPEG audio was found in it: it is no MP3, or badly damaged";
      case Mp3Problem::TagTooLong:
        return ru ? L"его тег ID3v2 длиннее самого файла (файл обрезан?)"
                  : L"its ID3v2 tag is longer than the file (cut short?)";
      case Mp3Problem::LameFails:
        return ru ? L"декодер LAME не извлекает из него звук" : L"LAME's decoder gets no audio out of it";
      case Mp3Problem::NotFollowed:
        return ru ? L"он записан так (например, free format), что нельзя заранее проверить, всё ли извлечёт декодер LAME"
                  : L"it is written in a way (free format, for one) for which what LAME's decoder gets out of it cannot be checked beforehand";
      case Mp3Problem::LameTakesJunk:
        return ru ? L"декодер LAME принял бы " + N(a.problemCount) + L" байт посторонних данных (с байта " +
                        N(a.problemOffset) + L") за звук"
                  : L"LAME's decoder would take " + N(a.problemCount) + L" bytes of other data (at byte " +
                        N(a.problemOffset) + L") for sound";
      case Mp3Problem::LameLeavesOut:
        return ru ? L"декодер LAME пропустил бы кадров звука: " + N(a.problemCount) + L" (с байта " +
                        N(a.problemOffset) + L"), и в OGG попала бы не вся песня"
                  : L"LAME's decoder would leave out " + N(a.problemCount) + L" frame(s) of audio (from byte " +
                        N(a.problemOffset) + L"), so the Ogg would not hold the whole song";
      case Mp3Problem::ReadError:
        return ru ? L"файл не читается до конца (ошибка чтения)" : L"it cannot be read to the end (read error)";
      case Mp3Problem::None:
        break;
    }
    if (s->oggSamplesSeen != UINT64_MAX && !a.Decodes(s->oggSamplesSeen)) {
      const std::wstring ogg = Seconds(s->oggSamplesSeen, a.sampleRate, ru);
      const std::wstring mp3 = Seconds(a.decodedSamples, a.sampleRate, ru);
      return ru ? L"OGG-файл не совпадает с тем, что декодер LAME извлекает из MP3 (" + ogg + L" вместо " + mp3 +
                      L"): преобразование не проверено"
                : L"the Ogg file differs from what LAME's decoder gets out of the MP3 (" + ogg + L" instead of " + mp3 +
                      L"): the conversion is not verified";
    }
  }
  if (!o.sourceRead && !(s && s->mp3))
    return (ru ? L"файл не читается: это не MP3 или он повреждён (" : L"it cannot be read: it is no MP3, or damaged (") +
           o.error + L")";
  return (ru ? L"преобразование не подтверждено: " : L"the conversion was not confirmed: ") + o.error;
}

std::wstring Entry(const SongOutcome& o, const std::wstring& damage, const Run& run) {
  std::wstring text;
  if (o.fate == SongFate::Kept) {
    text = kKeptLabel + o.source + L"\r\n  Причина: " + DescribeRefusal(o, true) + L"\r\n";
    if (!damage.empty()) text += L"  Найдено в MP3: " + damage + L"\r\n";
  } else if (!damage.empty()) {
    text = kDamagedLabel + o.source + L"\r\n  Повреждения: " + damage + L"\r\n";
  } else {
    return std::wstring();
  }
  return text + kRunLabel + run.Text() + L"\r\n";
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

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, wcslen(prefix), prefix) == 0; }

// The song an entry's first line names; empty for any other line.
std::wstring EntrySong(const std::wstring& line) {
  if (StartsWith(line, kKeptLabel)) return line.substr(wcslen(kKeptLabel));
  if (StartsWith(line, kDamagedLabel)) return line.substr(wcslen(kDamagedLabel));
  return std::wstring();
}

// A whole entry of a report: its lines, and the run its last line names.
struct ReportEntry {
  std::wstring song, lines, run;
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
    const std::wstring song = EntrySong(lines[i]);
    if (!song.empty()) {
      close();
      current.song = song;
      current.lines = lines[i] + L"\r\n";
    } else if (!current.lines.empty() && StartsWith(lines[i], L"  ")) {
      current.lines += lines[i] + L"\r\n";
      if (StartsWith(lines[i], kRunLabel)) current.run = lines[i].substr(wcslen(kRunLabel));
    }
  }
  close();
  return true;
}

// Adds, replaces or removes the song's entry. Returns an empty string, or what went wrong.
std::wstring UpdateReport(const std::wstring& source, const std::wstring& entry, const Run& run) {
  const std::wstring ours = run.Text();
  const auto keep = [&](const std::wstring& other) { return other == ours || RunGoingOn(other); };
  return RewriteReport(kReportName, !entry.empty(), [&](const std::string& before, std::string& after) {
    return UpdateReportText(before, source, entry, keep, after);
  });
}

}  // namespace

bool UpdateReportText(const std::string& before, const std::wstring& source, const std::wstring& entry,
                      const std::function<bool(const std::wstring& run)>& keepRun, std::string& after) {
  std::vector<ReportEntry> entries;
  if (!ReadEntries(before, entries)) return false;
  std::vector<std::wstring> kept;  // the other songs' entries, each with its lines
  for (const ReportEntry& e : entries)
    if (_wcsicmp(e.song.c_str(), source.c_str()) != 0 && keepRun(e.run)) kept.push_back(e.lines);
  if (!entry.empty()) kept.push_back(entry);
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

bool ReportOfOurs(const std::string& text) {
  std::vector<ReportEntry> entries;
  return ReadEntries(text, entries);
}

bool RussianUser() { return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_RUSSIAN; }

void TellSongOutcome(toolsupport::ConsoleText& err, const SongOutcome& o) {
  const bool ru = RussianUser();
  const bool mp3 = o.audio && o.audio->mp3;
  const std::wstring damageRu = mp3 ? DescribeDamage(o.audio->mp3Audio, true) : std::wstring();
  const std::wstring damage = ru ? damageRu : mp3 ? DescribeDamage(o.audio->mp3Audio, false) : std::wstring();
  const Run run = ThisRun();
  const std::wstring entry = Entry(o, damageRu, run);
  const std::wstring trouble = UpdateReport(o.source, entry, run);
  NoteSongInRun(o, !damageRu.empty());

  std::wstring line;
  if (o.fate == SongFate::Kept) {
    line = ru ? L"MP3 сохранён: " + o.source + L" (" + DescribeRefusal(o, true) + L")"
              : L"MP3 kept: " + o.source + L" (" + DescribeRefusal(o, false) + L")";
  } else if (!damage.empty()) {
    line = ru ? L"Преобразован, несмотря на повреждения: " + o.source + L" (" + damage + L")"
              : L"Converted despite damage: " + o.source + L" (" + damage + L")";
  } else {
    line = ru ? L"Преобразован: " + o.source : L"Converted: " + o.source;
  }
  if (!entry.empty() && trouble.empty())
    line += ru ? std::wstring(L". Подробности в файле \"") + kReportName + L"\"" : std::wstring(L". See \"") + kReportName + L"\"";
  err.Write(L"tag: " + line + L"\n");
  if (!trouble.empty())
    err.Write(L"tag: " + std::wstring(kReportName) + L": " + (ru ? L"отчёт не обновлён: " : L"the report was not updated: ") +
              trouble + L"\n");
}

}  // namespace tagtool
