// A report entry of a song converted with a doubtful reading of its tag text is an entry of its
// own: a later update for another song keeps it whole, and one for its song replaces or drops it.
#include "SongReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tagtool::UpdateReportText;

bool KeepAll(const std::wstring&) { return true; }

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    const unsigned cp = static_cast<unsigned>(c);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TEST(ReportDoubt, ADoubtEntryStaysWholeBesideOthersAndGoesWithItsSong) {
  const std::wstring a = L"C:\\Музыка\\a.mp3", b = L"C:\\Музыка\\b.mp3";
  const std::wstring doubt = L"Преобразован, проверьте кодировку тега: " + a +
                             L"\r\n  Кодировка тега не ясна: текст прочитан как Windows-1251 — «ЧАЙФ», а в KOI8-R "
                             L"был бы «вюит». Если верен второй вариант, исправьте теги OGG-файла\r\n"
                             L"  Запуск quorv_ogg.bat: 01.01.2027 19:30:15,250\r\n";
  const std::wstring kept = L"MP3 сохранён: " + b + L"\r\n  Причина: в файле не найден звук MPEG\r\n"
                            L"  Запуск quorv_ogg.bat: 01.01.2027 19:30:15,250\r\n";
  std::string first, both, withoutA, replaced;
  ASSERT_TRUE(UpdateReportText("", a, doubt, KeepAll, first));
  ASSERT_TRUE(UpdateReportText(first, b, kept, KeepAll, both));
  EXPECT_NE(both.find(Utf8(doubt)), std::string::npos) << both;
  EXPECT_NE(both.find(Utf8(kept)), std::string::npos) << both;
  // a converts cleanly next time: its entry goes, all of it, and b's stays.
  ASSERT_TRUE(UpdateReportText(both, a, L"", KeepAll, withoutA));
  EXPECT_EQ(withoutA.find("ЧАЙФ"), std::string::npos) << withoutA;
  EXPECT_NE(withoutA.find(Utf8(kept)), std::string::npos) << withoutA;
  // Or its doubt is found again: one entry for it still.
  ASSERT_TRUE(UpdateReportText(both, a, doubt, KeepAll, replaced));
  EXPECT_EQ(replaced.find("ЧАЙФ"), replaced.rfind("ЧАЙФ")) << replaced;
}

}  // namespace
