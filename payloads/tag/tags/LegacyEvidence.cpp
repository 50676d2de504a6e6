#include "LegacyEvidence.h"

#include <vector>

namespace tagtool {
namespace legacy {
namespace {

// log2(P(next | letter) * 33), rounded, plus 6, for Russian with ё as е: row 0 is a word's start,
// rows 1 to 32 follow а to я; columns а to я, then the word's end. Pairs Russian lacks are 0.
const char kPairs[33][34] = {
    "568474267074687868666335300005030",  // start
    "066566572767680676832456330000469",  // а
    "810037017078068084170550066800035",  // б
    "904028017067468365560400220810039",  // в
    "723557008016579083170101000000007",  // г
    "905269427058368565160212200500027",  // д
    "236564544567794587811244440000019",  // е
    "740089009050293003050000000000004",  // ж
    "947075006043888053070010000600067",  // з
    "466557266666773567705455410000579",  // и
    "002063001049344027700013200000019",  // й
    "913006208017049067760060000002007",  // к
    "840208508043068003050004000580687",  // л
    "846009007032658503050000000700078",  // м
    "801369029040078005654122000830156",  // н
    "078676664678764677701335510000038",  // о
    "800008007035039493370030000410035",  // п
    "915529607041568245571400400610047",  // р
    "644127307077447746960413301570077",  // с
    "816018008063268287050003000580018",  // т
    "454587651576761778704206360002718",  // у
    "900106008006218072475000000020003",  // ф
    "615006007001359074241100000002009",  // х
    "805009009050005402050000000700007",  // ц
    "800009109063084001740000200030006",  // ч
    "803009009085175054440000000030006",  // ш
    "800009009000020000050000000060002",  // щ
    "000009000000000000000000000000070",  // ъ
    "057258140956710664700804500000009",  // ы
    "010103080060281006500030500000539",  // ь
    "013530020489560455916200600000004",  // э
    "040030410120230043800009090000309",  // ю
    "005056050102560143700431030000549",  // я
};
constexpr int kEnd = 32;

// Lower-case accented letters U+00DF to U+00FF by how common they are among the accented letters
// of German, French, Spanish, Portuguese, Italian, Dutch and Nordic text: in bits against all of
// them alike, rounded (U+00F7, ÷, is no letter).
const double kAccented[33] = {
    -1.0, 1.3, 1.7, -1.0, 0.0, 3.5, 2.0, 0.0, 1.0, 1.3, 3.5, 0.0, -2.0, -3.0, 1.4, -2.0, -2.0,
    -4.0, 0.0, -1.0, 2.0, -1.5, -2.0, 2.5, -9.0, 0.7, -2.5, 0.4, -4.0, 1.7, -5.0, -6.0, -8.0};

enum Script { kNone, kLatin, kAccentedLatin, kCyrillic };

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsCyrillic(wchar_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool IsAccented(wchar_t c) {
  return (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x152 || c == 0x153 || c == 0x160 ||
         c == 0x161 || c == 0x178 || c == 0x17D || c == 0x17E;
}

Script ScriptOf(wchar_t c) {
  if (IsAsciiLetter(c)) return kLatin;
  if (IsAccented(c)) return kAccentedLatin;
  if (IsCyrillic(c)) return kCyrillic;
  return kNone;
}

wchar_t Lower(wchar_t c) {
  if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x152 || c == 0x160 || c == 0x17D || c == 0x490) return c + 1;
  if (c == 0x178) return 0xFF;
  return c;
}

bool IsUpper(wchar_t c) { return Lower(c) != c; }

// A lower-case Cyrillic letter as a row of kPairs (1 to 32, or 0 for a letter Russian lacks), and
// what it costs beyond its pairs: Ukrainian and Belarusian letters a little, others more.
int RussianIndex(wchar_t c, double& cost) {
  cost = 0;
  if (c >= 0x430 && c <= 0x44F) return c - 0x430 + 1;
  if (c == 0x451) return 6;  // ё
  cost = -1;
  switch (c) {
    case 0x456: case 0x457: return 9;  // і ї as и
    case 0x454: return 6;               // є as е
    case 0x491: return 4;               // ґ as г
    case 0x45E: return 20;              // ў as у
    default: cost = -5; return 0;
  }
}

double CyrillicWord(const std::wstring& word) {
  if (word.size() == 1) {
    // Russian's one-letter words (and Ukrainian's і); any other letter alone is no word.
    const wchar_t c = Lower(word[0]);
    if (std::wstring(L"авикосуя").find(c) != std::wstring::npos) return 4;
    return c == 0x456 ? 2 : -6;
  }
  double score = 0;
  int previous = 0;  // the word's start
  bool known = true;
  for (wchar_t c : word) {
    double cost;
    const int index = RussianIndex(Lower(c), cost);
    score += cost;
    if (index != 0 && known) score += kPairs[previous][index - 1] - '0' - 6;
    known = index != 0;
    previous = index;
  }
  if (known) score += kPairs[previous][kEnd] - '0' - 6;
  return score;
}

// An accented letter of a Latin word, between prev and next.
double AccentedLetter(wchar_t c, Script prev, Script next) {
  const wchar_t lower = Lower(c);
  double score = lower >= 0xDF && lower <= 0xFF ? kAccented[lower - 0xDF] : lower == 0x161 || lower == 0x17E ? -3 : -4;
  // log2(share * 9) of the places accented letters take: between plain letters (most), at a
  // word's end or start, alone, or beside another accented letter (seldom).
  static const double kPlace[3][3] = {  // [prev][next]: none, plain, accented
      {-1.6, -0.4, -5.3}, {0.3, 2.6, -0.9}, {-3.2, -1.0, -8.0}};
  const auto place = [](Script s) { return s == kLatin ? 1 : s == kAccentedLatin ? 2 : 0; };
  return score + kPlace[place(prev)][place(next)];
}

// Characters other than letters above ASCII.
double Symbol(wchar_t c) {
  if (c == 0xFFFD || (c >= 0x80 && c <= 0x9F)) return -12;  // undefined in the code page
  static const wchar_t kCommon[] = L"\u00A0\u00AB\u00BB\u2013\u2014\u2026\u2116\u2018\u2019\u201A\u201C\u201D"
                                   L"\u201E\u00A9\u00AE\u00B0\u2022\u2122\u20AC\u00B7\u00B4\u00BF\u00A1\u00D7"
                                   L"\u00BD\u00BC\u00BE\u00B2\u00B3\u00A7\u00A3";
  for (const wchar_t* p = kCommon; *p; ++p)
    if (*p == c) return -2;
  if (c >= 0x2500 && c <= 0x25FF) return -8;  // box drawing and blocks
  return -6;
}

bool IsLetter(wchar_t c) { return ScriptOf(c) != kNone; }

// Where a symbol stands: tags set them between words, one at a time. Beside another symbol, or
// glued between two letters (other than an apostrophe), it is what a wrong code page makes.
double SymbolPlace(const std::wstring& text, std::size_t i) {
  const wchar_t c = text[i];
  const bool high = [](wchar_t s) { return s >= 0x80 && !IsLetter(s); }(i + 1 < text.size() ? text[i + 1] : 0);
  double score = high ? -4 : 0;
  if (i > 0 && i + 1 < text.size() && IsLetter(text[i - 1]) && IsLetter(text[i + 1]) && c != 0x2019 && c != 0xB4)
    score -= 4;
  return score;
}

struct Word {
  std::wstring letters;
  int plain = 0, accented = 0, cyrillic = 0;
  Script Family() const {
    if (cyrillic) return plain || accented ? kNone : kCyrillic;
    return kLatin;
  }
};

double WordScore(const Word& w) {
  if (!w.accented && !w.cyrillic) return 0;  // plain ASCII reads the same in every code page
  double score = 0;
  if (w.cyrillic && (w.plain || w.accented)) {
    score = -6 - 3.0 * w.cyrillic;  // scripts mixed inside a word
  } else if (w.cyrillic) {
    score = CyrillicWord(w.letters);
  } else {
    for (std::size_t i = 0; i < w.letters.size(); ++i) {
      if (!IsAccented(w.letters[i])) continue;
      const Script prev = i ? ScriptOf(w.letters[i - 1]) : kNone;
      const Script next = i + 1 < w.letters.size() ? ScriptOf(w.letters[i + 1]) : kNone;
      score += AccentedLetter(w.letters[i], prev, next);
    }
  }
  // lower, Capitalised or ALL CAPS; anything else is a case mix such as a swap makes.
  std::size_t upper = 0, upperAfterFirst = 0;
  for (std::size_t i = 0; i < w.letters.size(); ++i)
    if (IsUpper(w.letters[i])) {
      ++upper;
      if (i) ++upperAfterFirst;
    }
  const bool capitalised = upper == 1 && IsUpper(w.letters[0]);
  if (upper && upper != w.letters.size() && !capitalised && upperAfterFirst) score -= 9;
  return score;
}

}  // namespace

double Plausibility(const std::wstring& text) {
  double score = 0;
  std::vector<Word> words;
  Word current;
  const auto close = [&] {
    if (!current.letters.empty()) words.push_back(current);
    current = Word();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    switch (ScriptOf(c)) {
      case kLatin: ++current.plain; break;
      case kAccentedLatin: ++current.accented; break;
      case kCyrillic: ++current.cyrillic; break;
      case kNone:
        close();
        if (c >= 0x80) score += Symbol(c) + SymbolPlace(text, i);
        continue;
    }
    current.letters += c;
  }
  close();
  // Tag fields mostly begin with a capital: a swap of cases shows in their first letters.
  if (!words.empty() && (words[0].accented || words[0].cyrillic) && ScriptOf(words[0].letters[0]) != kLatin)
    score += IsUpper(words[0].letters[0]) ? 1 : -1;
  for (std::size_t i = 0; i < words.size(); ++i) {
    score += WordScore(words[i]);
    // Latin and Cyrillic words one after the other, as a swapped letter between Latin ones makes.
    if (i && words[i].accented + words[i].cyrillic + words[i - 1].accented + words[i - 1].cyrillic > 0) {
      const Script a = words[i - 1].Family(), b = words[i].Family();
      if (a != kNone && b != kNone && a != b) score -= 2.5;
    }
  }
  return score;
}

}  // namespace legacy
}  // namespace tagtool
