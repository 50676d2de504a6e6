// The words of tag.exe's report (ReasonText.h, SongReport.h): every reason a Russian sentence with
// what to do and without English inside, lengths that differ where they differ, and entries that
// the files no longer bear out taken out of the report.
#include "ReasonText.h"
#include "SongReport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

using tagtool::Mp3Problem;
using tagtool::Reason;
using tagtool::SourceAudio;
using tagtool::Why;

// The Latin words a Russian sentence may hold: names of programs, files and formats.
const std::set<std::wstring> kNames = {L"MP3",     L"OGG",  L"Ogg",    L"MPEG",      L"LAME",  L"ID3v2", L"APEv2",
                                       L"Lyrics3v2", L"Layer", L"I",      L"II",        L"III",   L"free",  L"format",
                                       L"lame",    L"oggenc", L"exe",  L"tag",       L"quorv_ogg", L"bat", L"quorvane",
                                       L"state",   L"cmd",  L"chkdsk", L"Vorbis",    L"mp3", L"Windows"};

// Only ASCII letters count, so a Cyrillic letter gives false even where it looks like a Latin one.
// Foreign relies on this to step over Russian words.
bool Latin(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The Latin words of text (letters, digits and "_" run together) that are no name.
std::vector<std::wstring> Foreign(const std::wstring& text) {
  // A word begins at a Latin letter and runs on through letters, digits and "_"; digits in front
  // of it are skipped. From "кадр ID3v2 PRIV" only PRIV comes back, as ID3v2 is in kNames. A dot
  // ends a word, so "quorv_ogg.bat" is looked up as "quorv_ogg" and "bat", and both parts need an
  // entry in kNames. The lookup minds case: "MP3" and "mp3" are listed separately.
  std::vector<std::wstring> foreign;
  for (size_t i = 0; i < text.size();) {
    if (!Latin(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && (Latin(text[end]) || iswdigit(text[end]) || text[end] == L'_')) ++end;
    const std::wstring word = text.substr(i, end - i);
    if (!kNames.count(word)) foreign.push_back(word);
    i = end;
  }
  return foreign;
}

// Each "A вместо B" of text: A and B must differ.
void ExpectSidesDiffer(const std::wstring& text) {
  const std::wstring instead = L" вместо ";
  for (size_t at = text.find(instead); at != std::wstring::npos; at = text.find(instead, at + 1)) {
    // The left side starts after the nearest "(" or ":" before it, or at the start of the text. In
    // "отсчётов звука: 229320 вместо 229321" that cuts the left side down to " 229320", and the
    // loop below strips the space.
    size_t from = at;
    while (from > 0 && text[from - 1] != L'(' && text[from - 1] != L':') --from;
    std::wstring left = text.substr(from, at - from);
    while (!left.empty() && left.front() == L' ') left.erase(0, 1);
    const size_t start = at + instead.size();
    // The end of the right side is not searched for: as many characters are taken as the left side
    // has. For "5,200 с вместо 5,240 с" that compares "5,200 с" with "5,240 с", whatever text
    // follows.
    std::wstring right = text.substr(start, left.size());
    EXPECT_NE(left, right) << "in: " << std::string(text.begin(), text.end());
  }
}

// A stereo source at 44100 Hz. The decoded count goes into both samples and
// mp3Audio.decodedSamples, so the two agree; only the Ogg's count can be made to differ from them.
SourceAudio Audio(uint64_t decoded, uint64_t ogg) {
  SourceAudio audio;
  audio.mp3 = true;
  audio.exact = true;
  audio.sampleRate = 44100;
  audio.channels = 2;
  audio.samples = decoded;
  audio.mp3Audio.sampleRate = 44100;
  audio.mp3Audio.decodedSamples = decoded;
  audio.oggSamplesSeen = ogg;
  return audio;
}

TEST(ReportWords, EveryReasonIsARussianSentenceWithWhatToDo) {
  // One sample apart on purpose: both lengths round to 5,200 с, so a sentence that gave them in
  // milliseconds would show the same figure twice and fail ExpectSidesDiffer below.
  const SourceAudio audio = Audio(229320, 229321);
  const std::vector<std::pair<const char*, Reason>> reasons = {
      {"unknown", {Why::Unknown}},
      {"not opened", {Why::NotOpened, L"", 5}},
      {"not audio", {Why::NotAudio}},
      {"another format", {Why::NotMpeg, L"Ogg Vorbis"}},
      {"tags not whole", {Why::TagsNotWhole}},
      {"no Ogg", {Why::NoOgg}},
      {"Ogg not whole", {Why::OggNotWhole}},
      {"other audio", {Why::OggOtherAudio}},
      {"another length", {Why::OggLength}},
      {"no record of the decoding", {Why::NoDecodeRecord}},
      {"state unreadable", {Why::StateUnreadable, L"", 32}},
      {"no record of the encoding", {Why::NoEncodeRecord}},
      {"behind a folder link", {Why::LinkedFolder, L"C:\\Музыка\\ссылка"}},
      {"the Ogg is a link", {Why::OggIsLink}},
      {"the MP3 is a link", {Why::SourceIsLink}},
      {"the earlier Ogg is read-only", {Why::EarlierReadOnly, L"C:\\Музыка\\песня.ogg.0123456789abcdef.quorvane-previous"}},
      {"the earlier Ogg holds more", {Why::EarlierHoldsMore, L"C:\\Музыка\\песня.ogg.0123456789abcdef.quorvane-new", 0, 229896}},
      {"not written", {Why::NotWritten}},
      {"not protected", {Why::NotProtected, L"", 5}},
      {"not released", {Why::NotReleased, L"", 5}},
      {"name unclear", {Why::NameUnclear}},
      {"a pattern", {Why::Pattern, L"C:\\Музыка\\???.mp3"}},
      {"an Ogg under another case", {Why::CaseVariant, L"C:\\Музыка\\Song.ogg"}},
  };
  std::set<std::wstring> sentences;
  for (const auto& c : reasons) {
    SCOPED_TRACE(c.first);
    // No using declaration names DescribeRefusal; the call finds it in tagtool through the types
    // of its arguments.
    const tagtool::Sentence ru = DescribeRefusal(c.second, &audio, true);
    ASSERT_FALSE(ru.what.empty());
    ASSERT_FALSE(ru.todo.empty());
    std::wstring text = ru.what + L" " + ru.todo;
    // The path or format name given with the reason is cut out before the Latin check, since names
    // such as "Song" are not in kNames and would be reported as foreign. An empty one is skipped,
    // because find would match it at position 0.
    const size_t where = c.second.where.empty() ? std::wstring::npos : text.find(c.second.where);
    if (where != std::wstring::npos) text.replace(where, c.second.where.size(), L"");
    EXPECT_EQ(Foreign(text), std::vector<std::wstring>()) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(L"Windows error"), std::wstring::npos);
    ExpectSidesDiffer(text);
    // Told apart: no two kinds share one sentence (save the fallback).
    if (c.second.why != Why::Unknown) {
      // insert returns false in second when the sentence is already in the set, which is how a
      // repeated sentence shows up.
      EXPECT_TRUE(sentences.insert(ru.what).second);
    }
    // The last argument chooses the language: true gives Russian, false English. The English
    // wording need only exist here.
    EXPECT_FALSE(DescribeRefusal(c.second, &audio, false).what.empty());
  }
}

TEST(ReportWords, EveryProblemOfTheFrameWalkIsARussianSentence) {
  for (const Mp3Problem problem : {Mp3Problem::NoAudio, Mp3Problem::TagTooLong, Mp3Problem::LameFails,
                                   Mp3Problem::NotFollowed, Mp3Problem::LameTakesJunk, Mp3Problem::LameLeavesOut,
                                   Mp3Problem::ReadError}) {
    SCOPED_TRACE(static_cast<int>(problem));
    SourceAudio audio = Audio(0, UINT64_MAX);
    audio.mp3Audio.problem = problem;
    audio.mp3Audio.problemCount = 12;
    audio.mp3Audio.problemOffset = 3456;
    // The reason stays NoOgg throughout; what changes from pass to pass is the problem recorded in
    // mp3Audio. The count and offset may appear in the sentence, as Foreign passes over bare
    // digits.
    const tagtool::Sentence ru = DescribeRefusal({Why::NoOgg}, &audio, true);
    ASSERT_FALSE(ru.what.empty());
    ASSERT_FALSE(ru.todo.empty());
    EXPECT_EQ(Foreign(ru.what + L" " + ru.todo), std::vector<std::wstring>());
  }
}

TEST(ReportWords, LengthsDifferWhereTheyDiffer) {
  struct Case {
    const char* what;
    uint64_t a, b;
    int rate;
    std::wstring text;
  };
  // Lengths are samples divided by rate, rounded to milliseconds: 231084 / 44100 is 5,240 с, and
  // 8166000 / 44100 is 185,170 с, written as 3 мин 05,170 с. When two different lengths round
  // alike, the sample counts are given instead. Equal lengths stay in seconds, and 4 / 8000,
  // exactly 0.0005, becomes 0,001.
  const std::vector<Case> cases = {
      {"tenths alike, milliseconds not", 229320, 231084, 44100, L"5,200 с вместо 5,240 с"},
      {"one sample apart: milliseconds alike", 229320, 229321, 44100, L"отсчётов звука: 229320 вместо 229321"},
      {"a granule apart", 229320, 229896, 44100, L"5,200 с вместо 5,213 с"},
      {"over a minute", 8166000, 8165424, 44100, L"3 мин 05,170 с вместо 3 мин 05,157 с"},
      {"equal", 1000, 1000, 8000, L"0,125 с вместо 0,125 с"},
      {"half a millisecond rounds up", 4, 3, 8000, L"0,001 с вместо 0,000 с"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tagtool::TwoLengths(c.a, c.b, c.rate, true), c.text);
    // The equal pair is left out, as its two sides are the same by design.
    if (c.a != c.b) ExpectSidesDiffer(tagtool::TwoLengths(c.a, c.b, c.rate, true));
  }
  EXPECT_EQ(tagtool::TwoLengths(229320, 229321, 44100, false), L"229320 samples instead of 229321");
}

TEST(ReportWords, DamageNamesWhatIsMissingPrecisely) {
  SourceAudio audio = Audio(229320, 229320);
  audio.mp3Audio.headerSamples = 229330;  // under half a millisecond short
  EXPECT_EQ(DescribeDamage(audio.mp3Audio, true), L"по сравнению со своим заголовком MP3 не хватает звука: отсчётов 10");
  // 44100 * 5 / 2 is 110250 samples, or 2.5 seconds more than were decoded, enough to be told in
  // seconds rather than as a sample count. With cutLastFrame set as well, both faults are named,
  // the cut frame first.
  audio.mp3Audio.headerSamples = 229320 + 44100 * 5 / 2;
  audio.mp3Audio.cutLastFrame = true;
  EXPECT_EQ(DescribeDamage(audio.mp3Audio, true),
            L"последний кадр обрезан; по сравнению со своим заголовком MP3 не хватает звука: 2,500 с");
}

// An entry as tag.exe writes it, of the run "R".
std::wstring Entry(const wchar_t* label, const std::wstring& key) {
  // The key follows the label directly, so the label has to bring its own ": ". The first line,
  // label and key together, is what the test below uses to single out an entry.
  return label + key + L"\r\n  Причина: нет.\r\n  Запуск quorv_ogg.bat: R\r\n";
}

TEST(ReportWords, EntriesTheFilesNoLongerBearOutLeave) {
  const std::wstring kept = Entry(L"MP3 сохранён: ", L"C:\\М\\a.mp3"),
                     damaged = Entry(L"Преобразован, несмотря на повреждения: ", L"C:\\М\\b.mp3"),
                     made = Entry(L"Ogg готов, MP3 оставлен: ", L"C:\\М\\c.mp3"),
                     link = Entry(L"Папка-ссылка: ", L"C:\\М\\петля"),
                     longer = Entry(L"Пути длиннее 260 знаков: ", L"C:\\М\\длинная"),
                     mine = Entry(L"MP3 сохранён: ", L"C:\\М\\new.mp3");
  const std::vector<std::wstring> all = {kept, damaged, made, link, longer};
  // Every entry here carries run R, so none leaves because of its run; only the first-line check
  // or a matching key can remove one.
  const auto keepRun = [](const std::wstring& run) { return run == L"R"; };
  std::string report;
  for (const std::wstring& e : all) {
    std::string next;
    // With an empty key no earlier entry is replaced, so the report grows by one entry a pass, in
    // the order of all.
    ASSERT_TRUE(tagtool::UpdateReportText(report, L"", e, keepRun, next));
    report = next;
  }
  for (size_t gone = 0; gone < all.size(); ++gone) {
    SCOPED_TRACE(gone);
    // The first line without its CR LF, the form in which UpdateReportText hands it to the
    // predicate below. The predicate turns down this one line and keeps the others.
    const std::wstring head = all[gone].substr(0, all[gone].find(L"\r\n"));
    std::string after;
    ASSERT_TRUE(tagtool::UpdateReportText(report, L"C:\\М\\new.mp3", mine, keepRun, after,
                                          [&](const std::wstring& h) { return h != head; }));
    // The expected report is built from nothing out of the other four entries and then mine, so
    // the comparison also covers their order and the text around them.
    std::string expected;
    for (size_t i = 0; i < all.size(); ++i) {
      if (i == gone) continue;
      std::string next;
      ASSERT_TRUE(tagtool::UpdateReportText(expected, L"", all[i], keepRun, next));
      expected = next;
    }
    std::string withMine;
    ASSERT_TRUE(tagtool::UpdateReportText(expected, L"", mine, keepRun, withMine));
    EXPECT_EQ(after, withMine);
  }
  // The folder an entry stands for is its key: the next entry of that folder replaces it.
  std::string after;
  // An empty entry only removes. The key differs from the stored one in the case of its Latin and
  // Cyrillic letters, so the match must ignore case in both. The folder's name occurs in no other
  // entry, so its absence shows that the entry went.
  ASSERT_TRUE(tagtool::UpdateReportText(report, L"c:\\м\\ПЕТЛЯ", L"", keepRun, after));
  EXPECT_EQ(after.find("петля"), std::string::npos);
}

}  // namespace
