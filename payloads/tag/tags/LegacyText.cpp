#include "LegacyText.h"

#include "LegacyEvidence.h"

#include <cstdint>

namespace tagtool {
namespace legacy {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

// Below this many bits of evidence for the reading taken over the next best, the reading is
// doubtful: the user is told and shown the other.
constexpr double kDoubtBelow = 6;
// What one well-formed multi-byte UTF-8 sequence counts for UTF-8, in bits.
constexpr double kUtf8SequenceWeight = 3;

// Bytes 0x80-0xBF of Windows-1251; 0xC0-0xFF are U+0410-U+044F in order.
const char16_t kCp1251[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Bytes 0x80-0x9F of Windows-1252; 0xA0-0xFF are Latin-1's.
const char16_t kCp1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes 0x80-0xBF of KOI8-U (KOI8-R's box drawing, with Ukrainian letters at 0xA4, 0xA6, 0xA7,
// 0xAD, 0xB4, 0xB6, 0xB7, 0xBD); 0xC0-0xFF are the letters in the order of kKoi8Letters.
const char16_t kKoi8[64] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x0454, 0x2554, 0x0456,
    0x0457, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x0491, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x0404, 0x2563, 0x0406, 0x0407, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x0490, 0x256C, 0x00A9};
const wchar_t kKoi8Letters[] = L"юабцдефгхийклмнопярстужвьызшэщчъЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";

// Bytes 0xB0-0xDF of CP866 (box drawing) and 0xF0-0xFF; 0x80-0xAF are А to п, 0xE0-0xEF р to я.
const char16_t kCp866Box[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};
const char16_t kCp866High[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
                                 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

char32_t FromCodePage(std::uint8_t byte, Charset charset) {
  if (byte < 0x80) return byte;
  switch (charset) {
    case Charset::Cp1251:
      return byte >= 0xC0 ? char32_t(0x0410 + (byte - 0xC0)) : kCp1251[byte - 0x80];
    case Charset::Koi8r:
      return byte >= 0xC0 ? char32_t(kKoi8Letters[byte - 0xC0]) : kKoi8[byte - 0x80];
    case Charset::Cp866:
      if (byte < 0xB0) return 0x0410 + (byte - 0x80);
      if (byte < 0xE0) return kCp866Box[byte - 0xB0];
      return byte < 0xF0 ? char32_t(0x0440 + (byte - 0xE0)) : kCp866High[byte - 0xF0];
    default:
      return byte >= 0xA0 ? char32_t(byte) : kCp1252[byte - 0x80];
  }
}

void Append(std::wstring& text, char32_t cp) {
  if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
    cp -= 0x10000;
    text += static_cast<wchar_t>(0xD800 + (cp >> 10));
    text += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    text += static_cast<wchar_t>(cp);
  }
}

// One UTF-8 sequence at p[i]: its length and code point, 0 when ill-formed, -1 when the bytes
// end inside a sequence that was well-formed so far.
int Utf8Sequence(const std::string& p, std::size_t i, char32_t& cp) {
  const std::uint8_t c = static_cast<std::uint8_t>(p[i]);
  int more;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; }
  else return 0;
  for (int k = 1; k <= more; ++k) {
    if (i + k >= p.size()) return -1;
    const std::uint8_t next = static_cast<std::uint8_t>(p[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
    // Overlong forms, surrogates and values past U+10FFFF show already in the second byte.
    if (k == 1 && ((more == 2 && (cp < 0x20 || (cp >= 0x360 && cp < 0x380))) ||
                   (more == 3 && (cp < 0x10 || cp > 0x10F))))
      return 0;
  }
  return more + 1;
}

bool HasHighBytes(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<std::uint8_t>(c) >= 0x80) return true;
  return false;
}

int MultibyteSequences(const std::string& bytes) {
  int count = 0;
  for (char c : bytes)
    if ((static_cast<std::uint8_t>(c) & 0xC0) == 0xC0) ++count;
  return count;
}

}  // namespace

bool IsMultibyteUtf8(const std::string& bytes, bool truncatedEnd) {
  bool multibyte = false;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const int length = Utf8Sequence(bytes, i, cp);
    if (length == 0) return false;
    if (length < 0) return truncatedEnd && multibyte;
    multibyte = multibyte || length > 1;
    i += static_cast<std::size_t>(length);
  }
  return multibyte;
}

const wchar_t* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Utf8: return L"UTF-8";
    case Charset::Cp1251: return L"Windows-1251";
    case Charset::Koi8r: return L"KOI8-R";
    case Charset::Cp866: return L"CP866";
    case Charset::Cp1252: return L"Windows-1252";
  }
  return L"";
}

Choice ChooseCharset(const std::vector<std::string>& strings) {
  // Each reading's evidence, plus a little by how common the code page is in Russian collections,
  // which decides where the text says nothing.
  struct Reading {
    Charset charset;
    double prior;
    double score = 0;
    std::vector<std::wstring> texts;
  };
  Reading readings[] = {
      {Charset::Cp1251, 1, 0, {}}, {Charset::Cp1252, 0, 0, {}}, {Charset::Koi8r, -1.5, 0, {}}, {Charset::Cp866, -2.5, 0, {}}};
  for (Reading& reading : readings) {
    reading.score = reading.prior;
    for (const std::string& bytes : strings) {
      reading.texts.push_back(Decode(bytes, reading.charset));
      reading.score += Plausibility(reading.texts.back());
    }
  }
  const Reading* best = &readings[0];
  for (const Reading& reading : readings)
    if (reading.score > best->score) best = &reading;
  // The runner-up is the best reading that makes other text of the bytes.
  const Reading* other = nullptr;
  for (const Reading& reading : readings)
    if (reading.texts != best->texts && (!other || reading.score > other->score)) other = &reading;
  Choice choice;
  choice.charset = best->charset;
  if (!other) return choice;
  choice.runnerUp = other->charset;
  choice.margin = best->score - other->score;
  choice.doubtful = choice.margin < kDoubtBelow;
  return choice;
}

std::wstring Decode(const std::string& bytes, Charset charset) {
  std::wstring text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (charset != Charset::Utf8) {
      Append(text, FromCodePage(static_cast<std::uint8_t>(bytes[i++]), charset));
      continue;
    }
    char32_t cp;
    const int length = Utf8Sequence(bytes, i, cp);
    if (length < 0) break;  // cut off at the end
    Append(text, length == 0 ? kInvalid : cp);
    i += static_cast<std::size_t>(length == 0 ? 1 : length);
  }
  return text;
}

std::vector<std::wstring> DecodeTagStrings(const std::vector<std::string>& strings, bool truncatedEnd,
                                           std::vector<Doubt>* doubts) {
  std::vector<bool> utf8(strings.size()), legacy(strings.size());
  std::vector<std::string> legacyStrings, utf8Strings;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    utf8[i] = IsMultibyteUtf8(strings[i], truncatedEnd);
    legacy[i] = !utf8[i] && HasHighBytes(strings[i]);
    if (utf8[i]) utf8Strings.push_back(strings[i]);
    if (legacy[i]) legacyStrings.push_back(strings[i]);
  }
  // A tag of UTF-8 strings only is judged by them, for the few that may be legacy text after all.
  const Choice choice = ChooseCharset(legacyStrings.empty() ? utf8Strings : legacyStrings);
  // A short legacy string can be well-formed UTF-8 by chance (Windows-1251's "Ві" is UTF-8's
  // "³"): it stays legacy text where that reading is clearly the better one. Each multi-byte
  // sequence counts for UTF-8, as random bytes seldom make one.
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (!utf8[i]) continue;
    const std::wstring asUtf8 = Decode(strings[i], Charset::Utf8);
    const double utf8Score =
        Plausibility(asUtf8) + kUtf8SequenceWeight * static_cast<double>(MultibyteSequences(strings[i]));
    if (Plausibility(Decode(strings[i], choice.charset)) > utf8Score) {
      utf8[i] = false;
      legacy[i] = true;
    }
  }
  std::vector<std::wstring> texts;
  texts.reserve(strings.size());
  Doubt doubt;
  doubt.taken = choice.charset;
  doubt.other = choice.runnerUp;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    texts.push_back(Decode(strings[i], utf8[i] ? Charset::Utf8 : choice.charset));
    if (!choice.doubtful || !legacy[i]) continue;
    std::wstring other = Decode(strings[i], choice.runnerUp);
    if (other == texts.back()) continue;
    doubt.takenTexts.push_back(texts.back());
    doubt.otherTexts.push_back(std::move(other));
  }
  if (doubts && !doubt.takenTexts.empty()) doubts->push_back(std::move(doubt));
  return texts;
}

}  // namespace legacy
}  // namespace tagtool
