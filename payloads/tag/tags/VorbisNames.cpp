/*
 * Turns values from MP3 tags into the forms of Vorbis comments. SplitCounts changes a property map
 * in place and keeps any value it cannot split without loss. FoldId3v23Date builds one date step
 * by step, year, then day, then time, and each step needs the one before; what does not fit is
 * described in notCarried instead. UserFieldName is a plain lookup.
 */
#include "VorbisNames.h"

#include "FileTags.h"

namespace tagtool {
namespace {

// Empty text is no number. Only ASCII digits count, so a sign, a space or a digit of another
// script fails.
bool AllDigits(const TagLib::String& text) {
  if (text.isEmpty()) return false;
  for (auto it = text.begin(); it != text.end(); ++it)
    if (*it < L'0' || *it > L'9') return false;
  return true;
}

void SplitCount(TagLib::PropertyMap& fields, const char* number, const char* total, const char* totalAlias) {
  if (!fields.contains(number)) return;
  // A total the tag names in a field of its own (a TXXX TRACKTOTAL) is the total; a count over
  // another total stays as written, so that neither is lost.
  TagLib::StringList named;
  // totalAlias may be null, as for the movement fields, hence the test of name here and in the
  // last loop.
  for (const char* name : {total, totalAlias})
    if (name && fields.contains(name)) named.append(fields[name]);
  TagLib::StringList numbers, totals;
  const TagLib::StringList values = fields[number];
  for (auto it = values.begin(); it != values.end(); ++it) {
    const TagLib::String text = it->stripWhiteSpace();
    const int slash = text.find("/");
    if (slash < 0) {
      // A plain " 3 " becomes "3", but a value that is no number keeps its spaces too.
      numbers.append(AllDigits(text) ? text : *it);
      continue;
    }
    const TagLib::String own = text.substr(0, slash).stripWhiteSpace();
    const TagLib::String of = text.substr(slash + 1).stripWhiteSpace();
    // "3/" and "/12" say one number each; "A/B", "3/12/1" or "/" are kept as they are.
    if ((own.isEmpty() || AllDigits(own)) && (of.isEmpty() || AllDigits(of)) && !(own.isEmpty() && of.isEmpty()) &&
        (of.isEmpty() || named.isEmpty() || named.contains(of))) {
      // "3/12" gives number 3 and total 12, unless the fields already name a total and none of
      // them is 12; then "3/12" is kept whole. Equal totals from several values are listed once.
      if (!own.isEmpty()) numbers.append(own);
      if (!of.isEmpty() && !totals.contains(of)) totals.append(of);
    } else {
      numbers.append(*it);
    }
  }
  // A lone "/12" leaves no number, so the number field goes and only the total remains.
  if (numbers.isEmpty())
    fields.erase(number);
  else
    fields.replace(number, numbers);
  // Fills only the total names that are absent: with TRACKTOTAL=12 present, "3/12" adds just
  // TOTALTRACKS=12.
  for (const char* name : {total, totalAlias})
    if (name && !totals.isEmpty() && !fields.contains(name)) fields.insert(name, totals);
}

// Two digits of text at pos as a number.
int TwoDigits(const TagLib::String& text, unsigned pos) { return (text[pos] - L'0') * 10 + (text[pos + 1] - L'0'); }

// month must be 1 to 12, as it indexes the table. February stands there with 29 days and is cut to
// 28 outside leap years: 1900 has 28, 2000 has 29.
int DaysIn(int month, int year) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 28;
  return days[month - 1];
}

// id must have at least four characters, since exactly four are copied.
Wording Frame(const char* id, const TagLib::String& text, const wchar_t* why, const wchar_t* whyRu) {
  const std::wstring frame = std::wstring(id, id + 4) + L" \"" + text.toWString() + L"\" (";
  return {L"the ID3v2 frame " + frame + why + L")", L"кадр ID3v2 " + frame + whyRu + L")"};
}

}  // namespace

void SplitCounts(TagLib::PropertyMap& fields) {
  SplitCount(fields, "TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS");
  SplitCount(fields, "DISCNUMBER", "DISCTOTAL", "TOTALDISCS");
  SplitCount(fields, "MOVEMENTNUMBER", "MOVEMENTTOTAL", nullptr);  // iTunes' MVIN
}

TagLib::String FoldId3v23Date(const TagLib::String& year, const TagLib::String& dayMonth,
                              const TagLib::String& time, std::vector<Wording>& notCarried) {
  const bool datedYear = year.size() == 4 && AllDigits(year) && year != "0000";
  TagLib::String date = year;
  bool dayFolded = false;
  if (!dayMonth.isEmpty()) {
    // Month 0 marks a malformed TDAT. It makes day 0 as well, and the test of day < 1 below then
    // refuses it before DaysIn could be called with a month outside its table.
    const int month = dayMonth.size() == 4 && AllDigits(dayMonth) ? TwoDigits(dayMonth, 2) : 0;
    const int day = month >= 1 && month <= 12 ? TwoDigits(dayMonth, 0) : 0;
    if (year.isEmpty()) {
      notCarried.push_back(Frame("TDAT", dayMonth, L"a day and month without a year in TYER",
                                 L"день и месяц без года в TYER"));
    } else if (!datedYear) {
      notCarried.push_back(Frame("TDAT", dayMonth, L"a day and month of a year that is no year of the calendar",
                                 L"день и месяц года, которого нет в календаре"));
    } else if (day < 1 || day > DaysIn(month, year.toInt())) {
      notCarried.push_back(Frame("TDAT", dayMonth, L"a day and month, DDMM, that no calendar has",
                                 L"день и месяц (ДДММ), которых нет в календаре"));
    } else {
      // DDMM is turned round: "3112" with year "1999" gives "1999-12-31".
      date += "-" + dayMonth.substr(2, 2) + "-" + dayMonth.substr(0, 2);
      dayFolded = true;
    }
  }
  if (!time.isEmpty()) {
    // The length and digit tests must come first, because TwoDigits indexes the text unchecked.
    // "2359" passes, "2400" and "1260" do not.
    const bool clock = time.size() == 4 && AllDigits(time) && TwoDigits(time, 0) < 24 && TwoDigits(time, 2) < 60;
    if (!dayFolded)
      notCarried.push_back(Frame("TIME", time, L"a time of day without a day that a date can hold",
                                 L"время суток без дня, к которому его отнести"));
    else if (!clock)
      notCarried.push_back(Frame("TIME", time, L"a time of day, HHMM, that no clock has",
                                 L"время суток (ЧЧММ), которого не бывает"));
    else
      date += "T" + time.substr(0, 2) + ":" + time.substr(2, 2);
  }
  return date;
}

// The comparison is exact, so the name must already be upper-cased; a name not in the table comes
// back unchanged.
TagLib::String UserFieldName(const TagLib::String& name) {
  // What MusicBrainz's tagger writes into TXXX and reads from Vorbis comments under other names.
  static const char* const kNames[][2] = {
      {"MUSICBRAINZ TRACK ID", "MUSICBRAINZ_TRACKID"},
      {"MUSICBRAINZ DISC ID", "MUSICBRAINZ_DISCID"},
      {"MUSICBRAINZ ORIGINAL ARTIST ID", "MUSICBRAINZ_ORIGINALARTISTID"},
      {"MUSICBRAINZ ORIGINAL ALBUM ID", "MUSICBRAINZ_ORIGINALALBUMID"},
      {"MUSICBRAINZ ALBUM COMMENT", "MUSICBRAINZ_ALBUMCOMMENT"},
      {"MUSICBRAINZ TRM ID", "MUSICBRAINZ_TRMID"},
      {"MUSICMAGIC FINGERPRINT", "FINGERPRINT"},
  };
  for (const auto& pair : kNames)
    if (name == pair[0]) return pair[1];
  return name;
}

}  // namespace tagtool
