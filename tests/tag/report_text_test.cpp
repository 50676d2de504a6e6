// The text of tag.exe's report (SongReport.h): entries added, replaced and dropped, and reports
// cut short at every kind of point (a run killed while an earlier tag.exe rewrote the file in
// place, a full disk), which keep their whole entries, against files of the user's that only
// look like one, which are never taken for ours.
#include "SongReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tagtool::UpdateReportText;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kTitle = "Quorvane: песни, которые tag.exe оставил в MP3 или преобразовал, несмотря на повреждения";

// An entry as tag.exe writes it, of a song kept in the run "7/RUN".
std::wstring Entry(const std::wstring& song, const std::wstring& run = L"77") {
  return L"MP3 сохранён: " + song + L"\r\n  Причина: в файле не найден звук MPEG\r\n  Запуск quorv_ogg.bat: 7/" +
         run + L"\r\n";
}

bool KeepAll(const std::wstring&) { return true; }

// The report that holds these entries, in this order, as tag.exe writes it from none.
std::string Report(const std::vector<std::wstring>& entries) {
  std::string text;
  for (const std::wstring& e : entries) {
    std::string next;
    EXPECT_TRUE(UpdateReportText(text, L"", e, KeepAll, next));
    text = next;
  }
  return text;
}

// Where a byte string first holds what, for cutting there.
size_t At(const std::string& text, const std::string& what, size_t plus = 0) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at + plus;
}

const std::wstring kA = L"C:\\Музыка\\a.mp3", kB = L"C:\\Музыка\\b.mp3", kC = L"C:\\Музыка\\c.mp3";
const std::wstring kNew = L"C:\\Музыка\\new.mp3";

TEST(ReportText, ACutReportOfOursKeepsItsWholeEntriesAndIsWrittenAnew) {
  const std::string whole = Report({Entry(kA), Entry(kB, L"123456789"), Entry(kC)});
  const std::string bLine = "MP3 сохранён: C:\\Музыка\\b.mp3";
  const std::string bRun = "bat: 7/123456789";
  struct Case {
    const char* where;
    size_t length;                   // of whole that is left
    std::vector<std::wstring> kept;  // the entries that count as whole
  };
  const std::vector<Case> cases = {
      {"empty", 0, {}},
      {"inside the byte order mark", 2, {}},
      {"inside the title, in the middle of a letter", kBom.size() + At(kTitle, "песни", 3), {}},
      {"after the title, before its line break", kBom.size() + kTitle.size(), {}},
      {"between the title's CR and LF", kBom.size() + kTitle.size() + 1, {}},
      {"after the title line", kBom.size() + kTitle.size() + 2, {}},
      {"inside the line under the title", At(whole, "quorv_ogg.bat", 5), {}},
      {"before the first entry", At(whole, "MP3 сохранён: C:\\Музыка\\a.mp3"), {}},
      {"inside the first line of the first entry", At(whole, "a.mp3", 1), {}},
      {"after a whole entry", At(whole, bLine), {Entry(kA)}},
      {"inside an entry's first line", At(whole, bLine, bLine.size() - 5), {Entry(kA)}},
      {"after an entry's first line", At(whole, bLine, bLine.size() + 2), {Entry(kA)}},
      {"inside the line of an entry's reason", At(whole, bLine, bLine.size() + 10), {Entry(kA)}},
      {"inside the digits of an entry's run", At(whole, bRun, bRun.size() - 3), {Entry(kA)}},
      {"after an entry's run, before its line break", At(whole, bRun, bRun.size()), {Entry(kA)}},
      {"between the CR and LF of an entry's run", At(whole, bRun, bRun.size() + 1), {Entry(kA)}},
      {"after the second entry", At(whole, bRun, bRun.size() + 2), {Entry(kA), Entry(kB, L"123456789")}},
      {"not at all", whole.size(), {Entry(kA), Entry(kB, L"123456789"), Entry(kC)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_LE(c.length, whole.size());
    const std::string cut = whole.substr(0, c.length);
    EXPECT_TRUE(tagtool::ReportOfOurs(cut));
    // A song of its own is added: the report holds the whole entries, then it.
    std::vector<std::wstring> expected = c.kept;
    expected.push_back(Entry(kNew));
    std::string after;
    ASSERT_TRUE(UpdateReportText(cut, kNew, Entry(kNew), KeepAll, after));
    EXPECT_EQ(after, Report(expected));
    // A song that converted cleanly: the report holds the whole entries, or goes.
    ASSERT_TRUE(UpdateReportText(cut, kNew, L"", KeepAll, after));
    EXPECT_EQ(after, c.kept.empty() ? std::string() : Report(c.kept));
  }
}

TEST(ReportText, AFileOfTheUsersIsNeverTakenForOurs) {
  const std::string whole = Report({Entry(kA)});
  const std::string title = kTitle + "\r\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a note of a few words", "заметки о музыке\r\n"},
      {"a note of one line without a line break", "заметки"},
      {"a byte order mark and another text", kBom + "заметки\r\n"},
      {"a byte order mark and another text without a line break", kBom + "заметки"},
      {"our title without a byte order mark", title + "\r\n"},
      {"our title as the start of a longer line", kBom + kTitle + " и мои заметки\r\n"},
      {"the start of our title, then another text", kBom + "Quorvane: песни мои"},
      {"our report in UTF-16",
       std::string("\xFF\xFE") + std::string(reinterpret_cast<const char*>(L"Quorvane\r\n"), 20)},
      {"our report after a line of the user's", "мои заметки\r\n" + whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_FALSE(tagtool::ReportOfOurs(c.second));
    std::string after = "unchanged";
    EXPECT_FALSE(UpdateReportText(c.second, kNew, Entry(kNew), KeepAll, after));
    EXPECT_FALSE(UpdateReportText(c.second, kNew, L"", KeepAll, after));
  }
}

TEST(ReportText, EntriesAreAddedReplacedAndDroppedWithTheirRuns) {
  const std::string two = Report({Entry(kA, L"1"), Entry(kB, L"2")});
  std::string after;
  // The same song (named in another case, as Windows does) replaces its entry, at the end.
  ASSERT_TRUE(UpdateReportText(two, L"c:\\Музыка\\A.MP3", Entry(kA, L"3"), KeepAll, after));
  EXPECT_EQ(after, Report({Entry(kB, L"2"), Entry(kA, L"3")}));
  // The entries of runs that have ended go; the other runs' stay.
  const auto onlyRun2 = [](const std::wstring& run) { return run == L"7/2"; };
  ASSERT_TRUE(UpdateReportText(two, kC, Entry(kC), onlyRun2, after));
  EXPECT_EQ(after, Report({Entry(kB, L"2"), Entry(kC)}));
  // The last entry taken out leaves nothing: the file is deleted.
  ASSERT_TRUE(UpdateReportText(Report({Entry(kA)}), kA, L"", KeepAll, after));
  EXPECT_EQ(after, "");
  // The report is UTF-8 with a byte order mark and lines ending in CR LF.
  const std::string one = Report({Entry(kA)});
  EXPECT_EQ(one.substr(0, kBom.size() + kTitle.size() + 2), kBom + kTitle + "\r\n");
  EXPECT_EQ(one.substr(one.size() - 2), "\r\n");
  EXPECT_NE(one.find("MP3 сохранён: C:\\Музыка\\a.mp3\r\n"), std::string::npos);
}

// A song converted without the frames that no player reads has an entry of its own, which the
// next run replaces or drops like any other, and which never runs into the entry before it.
TEST(ReportText, AnEntryOfFramesLeftBehindIsOneOfItsSong) {
  const std::wstring leftOut = L"Преобразован, но не всё из тегов перенесено: " + kA +
                               L"\r\n  Не перенесено в OGG (эти данные читают только записавшие их программы): "
                               L"кадр ID3v2 PRIV\r\n  Запуск quorv_ogg.bat: 01.01.2027 19:30:15,250\r\n";
  const std::string report = Report({Entry(kB), leftOut, Entry(kC)});
  std::string after;
  ASSERT_TRUE(UpdateReportText(report, kA, L"", KeepAll, after));
  EXPECT_EQ(after, Report({Entry(kB), Entry(kC)}));
  ASSERT_TRUE(UpdateReportText(report, kB, L"", KeepAll, after));
  EXPECT_EQ(after, Report({leftOut, Entry(kC)}));
}

}  // namespace
