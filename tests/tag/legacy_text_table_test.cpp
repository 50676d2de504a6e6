// tag.exe's reading of legacy 8-bit tag text over a table of tags in each code page
// (legacy_text_cases.h): every string must come out as it was written, and the user must be told
// exactly where the evidence could not decide.
#include "LegacyText.h"
#include "legacy_text_cases.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tagtool::legacy::Charset;
using tagtool::legacy::DecodeTagStrings;
using tagtool::legacy::Doubt;

std::string Convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size(), outLeft = out.size();
  char* at = &out[0];
  EXPECT_NE(iconv(cd, &in, &inLeft, &at, &outLeft), static_cast<std::size_t>(-1)) << text << " in " << to;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  const std::string utf32 = Convert(utf8, "UTF-32LE", "UTF-8");
  std::wstring text;
  for (std::size_t i = 0; i + 3 < utf32.size(); i += 4)
    text += static_cast<wchar_t>(static_cast<unsigned char>(utf32[i]) | static_cast<unsigned char>(utf32[i + 1]) << 8 |
                                 static_cast<unsigned char>(utf32[i + 2]) << 16);
  return text;
}

// What a reader can know of the stored bytes: UTF-8 cut at 30 bytes loses the letter cut.
std::wstring Readable(const std::string& stored, const char* codePage) {
  if (std::string(codePage) != "UTF-8") return Wide(Convert(stored, "UTF-8", codePage));
  std::size_t lead = stored.size();
  while (lead > 0 && (static_cast<unsigned char>(stored[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return Wide(stored);
  const unsigned char c = static_cast<unsigned char>(stored[lead - 1]);
  const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return Wide(stored.size() - (lead - 1) < length ? stored.substr(0, lead - 1) : stored);
}

std::string Narrow(const std::wstring& text) {
  std::string utf32;
  for (wchar_t c : text)
    for (int k = 0; k < 4; ++k) utf32 += static_cast<char>((static_cast<unsigned>(c) >> (8 * k)) & 0xFF);
  return Convert(utf32, "UTF-8", "UTF-32LE");
}

TEST(LegacyTextTable, EveryTagReadsAsWritten) {
  for (const legacytext::Case& c : legacytext::Cases()) {
    std::vector<std::string> stored;
    for (const std::string& s : c.strings) {
      std::string bytes = Convert(s, c.codePage, "UTF-8");
      if (c.fixed && bytes.size() > 30) bytes.resize(30);
      stored.push_back(bytes);
    }
    std::vector<Doubt> doubts;
    const std::vector<std::wstring> texts = DecodeTagStrings(stored, c.fixed, &doubts);
    ASSERT_EQ(texts.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::wstring want = c.taken.empty() ? Readable(stored[i], c.codePage) : Wide(c.taken[i]);
      EXPECT_EQ(Narrow(texts[i]), Narrow(want)) << c.group << ": " << c.strings[0];
    }
    if (c.verdict == legacytext::Verdict::Decided) {
      EXPECT_TRUE(doubts.empty()) << c.group << ": " << c.strings[0] << " was doubted, against "
                                  << (doubts.empty() ? "" : Narrow(tagtool::legacy::CharsetName(doubts[0].other)));
      continue;
    }
    // Doubtful: the note holds the strings as taken and as the other reading makes them.
    ASSERT_EQ(doubts.size(), 1u) << c.group << ": " << c.strings[0];
    const Doubt& doubt = doubts[0];
    EXPECT_NE(doubt.other, doubt.taken);
    ASSERT_EQ(doubt.takenTexts.size(), doubt.otherTexts.size());
    ASSERT_FALSE(doubt.takenTexts.empty());
    for (std::size_t i = 0; i < doubt.takenTexts.size(); ++i) {
      EXPECT_NE(doubt.takenTexts[i], doubt.otherTexts[i]);
      EXPECT_NE(std::find(texts.begin(), texts.end(), doubt.takenTexts[i]), texts.end());
    }
    // Where the text taken is not the one written, the other reading shows what was written.
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      const std::wstring written = Readable(stored[i], c.codePage);
      EXPECT_NE(std::find(doubt.otherTexts.begin(), doubt.otherTexts.end(), written), doubt.otherTexts.end())
          << c.group << ": " << c.strings[0];
    }
  }
}

}  // namespace
