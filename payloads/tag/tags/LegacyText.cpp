#include "LegacyText.h"

#include <cstdint>

namespace tagtool {
namespace legacy {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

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

char32_t FromCodePage(std::uint8_t byte, Charset charset) {
  if (byte < 0x80) return byte;
  if (charset == Charset::Cp1251) return byte >= 0xC0 ? char32_t(0x0410 + (byte - 0xC0)) : kCp1251[byte - 0x80];
  return byte >= 0xA0 ? char32_t(byte) : kCp1252[byte - 0x80];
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

bool IsCyrillic(char32_t cp) { return cp >= 0x0400 && cp <= 0x04FF; }
bool IsAsciiLetter(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool IsAccentedLatin(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7) || cp == 0x152 || cp == 0x153 || cp == 0x160 ||
         cp == 0x161 || cp == 0x178 || cp == 0x17D || cp == 0x17E || cp == 0x192;
}

struct Verdict {
  int plausible = 0;
  int implausible = 0;
  int Score() const { return plausible - 2 * implausible; }
};

// Judges each word (a run of letters) of text read in charset.
void Judge(const std::string& bytes, Charset charset, Verdict& verdict) {
  int ascii = 0, cyrillic = 0, accented = 0;
  auto endWord = [&]() {
    if (charset == Charset::Cp1251 && cyrillic > 0) {
      if (ascii > 0) ++verdict.implausible;
      else if (cyrillic >= 2) ++verdict.plausible;
    } else if (charset == Charset::Cp1252 && accented > 0) {
      if (ascii > 0) ++verdict.plausible;
      else if (accented >= 2) ++verdict.implausible;
    }
    ascii = cyrillic = accented = 0;
  };
  for (char c : bytes) {
    const char32_t cp = FromCodePage(static_cast<std::uint8_t>(c), charset);
    if (cp == kInvalid) ++verdict.implausible;
    if (IsAsciiLetter(cp)) ++ascii;
    else if (IsCyrillic(cp)) ++cyrillic;
    else if (IsAccentedLatin(cp)) ++accented;
    else endWord();
  }
  endWord();
}

bool HasHighBytes(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<std::uint8_t>(c) >= 0x80) return true;
  return false;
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

Charset ChooseCharset(const std::vector<std::string>& strings) {
  Verdict cp1251, cp1252;
  for (const std::string& bytes : strings) {
    Judge(bytes, Charset::Cp1251, cp1251);
    Judge(bytes, Charset::Cp1252, cp1252);
  }
  return cp1252.Score() > cp1251.Score() ? Charset::Cp1252 : Charset::Cp1251;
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

std::vector<std::wstring> DecodeTagStrings(const std::vector<std::string>& strings, bool truncatedEnd) {
  std::vector<bool> utf8(strings.size());
  std::vector<std::string> legacy;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    utf8[i] = IsMultibyteUtf8(strings[i], truncatedEnd);
    if (!utf8[i] && HasHighBytes(strings[i])) legacy.push_back(strings[i]);
  }
  const Charset charset = ChooseCharset(legacy);
  std::vector<std::wstring> texts;
  texts.reserve(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i)
    texts.push_back(Decode(strings[i], utf8[i] ? Charset::Utf8 : charset));
  return texts;
}

}  // namespace legacy
}  // namespace tagtool
