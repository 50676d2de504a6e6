// tag.exe's reading of legacy 8-bit tag text over a table of tags in each code page
// (legacy_text_cases.h): every string must come out as it was written, and the user must be told
// exactly where the evidence could not decide.
#include "LegacyText.h"
#include "legacy_text_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tagtool::legacy::Charset;
using tagtool::legacy::DecodeTagStrings;
using tagtool::legacy::Doubt;
using legacytext::Narrow;
using legacytext::Readable;
using legacytext::Wide;

std::string Convert(const std::string& text, const char* to, const char* from) {
  std::string out;
  EXPECT_TRUE(legacytext::Convert(text, to, from, out)) << text << " from " << from << " to " << to;
  return out;
}

void CheckCases(const std::vector<legacytext::Case>& cases) {
  for (const legacytext::Case& c : cases) {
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

TEST(LegacyTextTable, EveryTagReadsAsWritten) { CheckCases(legacytext::Cases()); }

TEST(LegacyTextTable, TagsTheRuleWasNotTunedOnReadAsWritten) { CheckCases(legacytext::HeldOutCases()); }

}  // namespace
