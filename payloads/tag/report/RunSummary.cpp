/*
 * Keeps this process's place in the run's record and turns the finished record into totals.
 * BeginSongInRun has to come first, because it stores the index without which the later calls do
 * nothing. NoteSongInRun then appends the song's outcome and learns whether the song is the last
 * one. For that song alone, EndSongInRun adds up the record, sends the same lines to the console
 * and the report, and removes the record.
 */
#include "RunSummary.h"

#include "ReportFile.h"
#include "RunPause.h"
#include "RunRecord.h"

#include <windows.h>

#include <cstdio>

namespace tagtool {

namespace {

// The song of this tag.exe in the run's record (index from 0), and whether it is the run's last.
size_t g_index = QV_NO_SONG;
// Stays false until NoteSongInRun has opened the record, so EndSongInRun writes nothing for a song
// that was not noted.
bool g_last = false;

// Why a song stays an MP3, as a word in the run's record and a phrase in the summary.
struct ReasonWording {
  const char* word;
  const wchar_t* text;
};
// The order here is the order of the summary's lines. Words from ReasonWord, Figures and
// NoteSongInRun must match an entry: a word not found here still counts among the kept songs but
// gets no line of its own.
const ReasonWording kReasons[] = {
    {"readonly", L"OGG сделан, но MP3 защищён от записи (атрибут «только чтение»), его удалите сами"},
    {"noaudio", L"в файле нет звука MP3 (это не MP3 или он сильно повреждён)"},
    {"cut", L"файл обрезан"},
    {"decoder", L"декодер LAME извлёк бы не всю песню или лишнее"},
    {"mismatch", L"OGG не совпадает с MP3"},
    {"unreadable", L"файл не читается как MP3 (это не MP3 или он повреждён)"},
    {"readerror", L"файл не читается до конца (ошибка чтения)"},
    {"name", L"имя файла не удалось сопоставить с одним файлом"},
    {"unconfirmed", L"преобразование не подтверждено"},
    {"unfinished", L"песня не была проверена до конца (программа не запустилась или была прервана)"},
    {"case", L"рядом Ogg-файл другой песни, чьё имя отличается только регистром букв"},
    {"link", L"песня за папкой-ссылкой или сама ссылка"},
    {"gone", L"MP3 уже нет (его преобразовал другой запуск или его убрали)"},
};

// Picks the most specific cause first: a problem in the MP3 itself, then a sample count that does
// not fit, and only then the general reason. Without audio facts the song counts as a name that
// was not matched.
const char* ReasonWord(const SongOutcome& o) {
  const SourceAudio* s = o.audio;
  if (!s) return "name";
  if (s->mp3) {
    switch (s->mp3Audio.problem) {
      case Mp3Problem::NoAudio: return "noaudio";
      case Mp3Problem::TagTooLong: return "cut";
      case Mp3Problem::LameFails:
      case Mp3Problem::NotFollowed:
      case Mp3Problem::LameTakesJunk:
      case Mp3Problem::LameLeavesOut: return "decoder";
      case Mp3Problem::ReadError: return "readerror";
      case Mp3Problem::None: break;
    }
    // UINT64_MAX is not compared as a count; such a song falls through to the general reason.
    if (s->oggSamplesSeen != UINT64_MAX && !s->mp3Audio.Decodes(s->oggSamplesSeen)) return "mismatch";
  }
  switch (o.reason.why) {
    case Why::NotOpened:
    case Why::NotAudio:
    case Why::NotMpeg:
    case Why::TagsNotWhole:
      return "unreadable";
    case Why::NameUnclear:
    case Why::Pattern:
      return "name";
    case Why::CaseVariant:
      return "case";
    case Why::LinkedFolder:
    case Why::OggIsLink:
    case Why::SourceIsLink:
      return "link";
    // A Why value added later lands here without a warning until it gets a case of its own.
    default:
      return "unconfirmed";
  }
}

// Gives 0 for an empty path or a file that cannot be queried, so such a file adds nothing to the
// totals.
uint64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // The cast comes before the shift, since a 32-bit value cannot be shifted by 32. High 1 and low
  // 0 make 4 GiB.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Separators are searched for along with the dot, so a dot in a folder's name is not taken for an
// extension: "a.b\song" becomes "a.b\song.ogg".
std::wstring OggOf(const std::wstring& mp3) {
  const size_t dot = mp3.find_last_of(L".\\/");
  return (dot != std::wstring::npos && mp3[dot] == L'.' ? mp3.substr(0, dot) : mp3) + L".ogg";
}

// Takes hundredths: 125 with two digits gives "1,25", 1240 with one gives "12,4". The second
// decimal is cut, not rounded, so the caller rounds beforehand.
std::wstring Decimal(uint64_t hundredths, int digits) {
  wchar_t text[48];
  if (digits == 2)
    std::swprintf(text, 48, L"%llu,%02llu", hundredths / 100, hundredths % 100);
  else
    std::swprintf(text, 48, L"%llu,%llu", hundredths / 100, (hundredths % 100) / 10);
  return text;
}

// Rounds to whole seconds before choosing the units, so 59600 ms reads as 1 minute 0 seconds and
// not as 60 seconds. From an hour on, the seconds are dropped.
std::wstring Duration(uint64_t ms) {
  const uint64_t s = (ms + 500) / 1000;
  wchar_t text[64];
  if (s < 60)
    std::swprintf(text, 64, L"%llu с", s);
  else if (s < 3600)
    std::swprintf(text, 64, L"%llu мин %llu с", s / 60, s % 60);
  else
    std::swprintf(text, 64, L"%llu ч %llu мин", s / 3600, (s % 3600) / 60);
  return text;
}

RunFigures Figures(const qv_run& run) {
  RunFigures f;
  f.songs = run.count;
  // The division leaves milliseconds, which Duration expects: a difference of 25,000,000 becomes
  // 2500.
  f.runMs = (qv_now() - run.made) / 10000;
  for (size_t i = 0; i < run.count; ++i) {
    const qv_run_song& s = run.songs[i];
    switch (s.fate) {
      case QV_RUN_CONVERTED:
      // Damaged songs are counted within the converted ones, not beside them.
      case QV_RUN_DAMAGED:
        ++f.converted;
        if (s.fate == QV_RUN_DAMAGED) ++f.damaged;
        f.mp3Bytes += s.mp3_bytes;
        f.oggBytes += s.ogg_bytes;
        break;
      // The MP3 stays on the disk, so the song counts as kept and its sizes stay out of the
      // totals: no space was freed.
      case QV_RUN_CONVERTED_KEPT:
        ++f.kept;
        ++f.reasons["readonly"];
        break;
      case QV_RUN_KEPT:
        ++f.kept;
        ++f.reasons[s.reason];
        break;
      // No outcome was noted for this song, for instance because its tag.exe was killed; it is
      // counted as kept so that the totals still account for it.
      case QV_RUN_PENDING:
        ++f.kept;
        ++f.reasons["unfinished"];
        break;
    }
  }
  return f;
}

// Puts the lines into an existing report only: create is false, so a run that left no report gets
// its summary on the console alone.
void ReportSummary(const std::vector<std::wstring>& lines) {
  std::wstring block;
  for (const std::wstring& line : lines) block += line + L"\r\n";
  const int n = WideCharToMultiByte(CP_UTF8, 0, block.data(), static_cast<int>(block.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, block.data(), static_cast<int>(block.size()), &utf8[0], n, nullptr, nullptr);
  // After the title and its paragraph; the next rewrite of the report leaves the block out (it
  // is no song's entry), as the next run writes its own.
  RewriteReport(kReportName, false, true, [&](const std::string& before, std::string& after) {
    if (!ReportOfOurs(before)) return false;
    const size_t title = before.find("\r\n");
    // Finds the end of the second line. A report without both line ends is left as it is.
    const size_t intro = title == std::string::npos ? title : before.find("\r\n", title + 2);
    if (intro == std::string::npos) return false;
    // The added line end and the one already before the first entry set the block off with an
    // empty line on each side.
    after = before.substr(0, intro + 2) + "\r\n" + utf8 + before.substr(intro + 2);
    return true;
  });
}

}  // namespace

std::wstring Size(uint64_t bytes) {
  const uint64_t mb = 1024 * 1024, gb = mb * 1024;
  // Adding half a unit rounds to the nearest hundredth.
  if (bytes >= gb) return Decimal((bytes * 100 + gb / 2) / gb, 2) + L" ГБ";
  // Rounds to tenths, then multiplies by 10 because Decimal takes hundredths: 13,000,000 bytes
  // give 124, then 1240, shown as "12,4".
  return Decimal((bytes * 10 + mb / 2) / mb * 10, 1) + L" МБ";
}

std::vector<std::wstring> SummaryLines(const RunFigures& f) {
  std::vector<std::wstring> lines;
  lines.push_back(L"Итоги: песен " + std::to_wstring(f.songs) + L", время работы " + Duration(f.runMs));
  std::wstring converted = L"  Преобразовано в OGG: " + std::to_wstring(f.converted);
  if (f.damaged) converted += L", из них несмотря на повреждения: " + std::to_wstring(f.damaged);
  if (!f.converted) converted += L" (новых песен для преобразования не было)";
  lines.push_back(converted);
  lines.push_back(L"  Оставлено в MP3: " + std::to_wstring(f.kept));
  for (const ReasonWording& r : kReasons) {
    const auto found = f.reasons.find(r.word);
    if (found != f.reasons.end()) lines.push_back(L"    " + std::wstring(r.text) + L": " + std::to_wstring(found->second));
  }
  if (f.converted) {
    // The sizes are unsigned, so OGG files larger than their MP3s would wrap to a huge number;
    // they count as nothing freed.
    const uint64_t freed = f.mp3Bytes > f.oggBytes ? f.mp3Bytes - f.oggBytes : 0;
    // Rounded to the nearest percent: 665 freed of 1000 gives 67. The test keeps a total of 0 from
    // being divided by.
    const uint64_t percent = f.mp3Bytes ? (freed * 100 + f.mp3Bytes / 2) / f.mp3Bytes : 0;
    lines.push_back(L"  Размер преобразованных песен: MP3 " + Size(f.mp3Bytes) + L", OGG " + Size(f.oggBytes) +
                    L"; освобождено " + Size(freed) + L" (" + std::to_wstring(percent) + L" %)");
  }
  if (f.kept) lines.push_back(std::wstring(L"  Оставленные песни и причины перечислены в файле \"") + kReportName + L"\"");
  return lines;
}

size_t BeginSongInRun(const std::wstring& argument) {
  const size_t number = qv_run_song_begin(argument.c_str(), L"tag");
  // The record's numbers start at 1 with 0 for not found, while g_index starts at 0 and needs its
  // own mark for none.
  g_index = number ? number - 1 : QV_NO_SONG;
  return number;
}

void NoteSongInRun(const SongOutcome& o, bool damaged) {
  if (g_index == QV_NO_SONG) return;
  qv_run run;
  if (qv_run_open(&run, nullptr, 0) == 0) {
    // Last means last in the record's list, whichever song finishes last.
    g_last = g_index + 1 == run.count;
    qv_run_fate fate = QV_RUN_KEPT;
    const char* reason = "-";
    uint64_t mp3 = 0, ogg = 0;
    if (o.fate == SongFate::Converted || o.fate == SongFate::MadeButReadOnly) {
      const DWORD flags = GetFileAttributesW(o.source.c_str());
      // The file's attribute decides, not the outcome's fate, and it outranks damage: a converted
      // song whose MP3 is read-only now is noted as kept.
      const bool stays = flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_READONLY);
      fate = stays ? QV_RUN_CONVERTED_KEPT : damaged ? QV_RUN_DAMAGED : QV_RUN_CONVERTED;
      // Both sizes are noted now, because the script deletes converted MP3s and the summary comes
      // only after the last song.
      mp3 = SizeOf(o.source);
      ogg = SizeOf(OggOf(o.source));
    } else if (o.fate == SongFate::Missing) {
      reason = "gone";
    } else {
      reason = ReasonWord(o);
    }
    // Fields are separated by spaces, so a reason must be one word, and "-" holds the place where
    // none applies. The fate is stored as its number, so renumbering qv_run_fate changes what a
    // record means.
    const std::string record = "done " + std::to_string(g_index) + " " + std::to_string(static_cast<int>(fate)) + " " +
                               reason + " " + std::to_string(mp3) + " " + std::to_string(ogg);
    qv_run_append(&run, record.c_str());
  }
  qv_run_free(&run);
}

void EndSongInRun(toolsupport::ConsoleText& err) {
  if (g_index == QV_NO_SONG || !g_last) return;
  qv_run run;
  // The record is read afresh for the other songs' outcomes, and the count is checked again in
  // case it no longer ends with this song.
  if (qv_run_open(&run, nullptr, 0) == 0 && g_index + 1 == run.count) {
    const std::vector<std::wstring> lines = SummaryLines(Figures(run));
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\n";
    err.Write(text);
    ReportSummary(lines);
    // Removed before the wait, so closing the window instead of pressing a key leaves no record
    // behind.
    qv_run_remove(&run);
    PauseIfOwnConsole(err);
  }
  qv_run_free(&run);
}

}  // namespace tagtool
