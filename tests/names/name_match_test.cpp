// The name matching (payloads/names/NameMatch.c) over folders and code pages on paper: which
// file an argument from quorv_ogg.bat's loop stands for, and when it is refused.
#include "FakeFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using names_test::FakeFolders;
using names_test::FromUnits;
using names_test::Route;
using names_test::Text;
using names_test::Units;

// A Russian console (866): Cyrillic kept, accents best-fit, the rest '?'.
Route Oem866() {
  Route r;
  for (char16_t c = u'А'; c <= u'я'; ++c) r.map[c] = Text(1, c);
  r.map[u'é'] = u"e"; r.map[u'è'] = u"e"; r.map[u'ö'] = u"o"; r.map[u'ó'] = u"o"; r.map[u'í'] = u"i";
  r.map[u'ü'] = u"u"; r.map[u'…'] = u":"; r.map[u'Ö'] = u"O"; r.map[u'É'] = u"E";
  return r;
}
// Wine's cmd: the ANSI code page's bytes read back as Latin-1 (Кино as Êèíî), accents best-fit.
Route WineLatin1() {
  Route r = Oem866();
  // Overwrites the Cyrillic entries copied from Oem866 and leaves its accents alone. The 64
  // letters land on 0xC0 to 0xFF in order: К is ten places after А, so it becomes 0xCA, which is
  // Ê.
  for (char16_t c = u'А'; c <= u'я'; ++c) r.map[c] = Text(1, static_cast<char16_t>(c - u'А' + 0xC0));
  return r;
}

// One row of the table: entries fill the folders, argument is what gets resolved, and the last two
// fields say what must come out. Candidates may be listed in any order, because the test sorts
// both sides.
struct Case {
  const char* what;
  std::vector<Text> entries;
  Text argument;
  Text companion;  // empty: the file itself; else nm_resolve_companion with this extension
  nm_outcome outcome;
  std::vector<Text> paths;  // EXACT/FOUND: the path; NONE/SEVERAL: the candidates
};

const Case kCases[] = {
    {"an exact name is taken as it is", {u"C:\\Music\\abc.mp3"}, u"C:\\Music\\abc.mp3", u"", NM_EXACT,
     {u"C:\\Music\\abc.mp3"}},
    {"an exact name wins over a best-fit one", {u"C:\\Music\\Bjork.mp3", u"C:\\Music\\Björk.mp3"},
     u"C:\\Music\\Bjork.mp3", u"", NM_EXACT, {u"C:\\Music\\Bjork.mp3"}},
    {"a best-fit name finds its file", {u"C:\\Music\\Björk.mp3", u"C:\\Music\\abc.mp3"},
     u"C:\\Music\\Bjork.mp3", u"", NM_FOUND, {u"C:\\Music\\Björk.mp3"}},
    {"case does not matter", {u"C:\\Music\\BJÖRK.MP3"}, u"c:\\music\\Bjork.mp3", u"", NM_FOUND,
     {u"c:\\Music\\BJÖRK.MP3"}},
    {"question marks match only what turns into them, not as a pattern",
     {u"C:\\Music\\ハロー.mp3", u"C:\\Music\\abc.mp3", u"C:\\Music\\雨音.mp3", u"C:\\Music\\xy.mp3"},
     u"C:\\Music\\??.mp3", u"", NM_FOUND, {u"C:\\Music\\雨音.mp3"}},
    {"two names that turn into one are refused",
     {u"C:\\Music\\ハロー.mp3", u"C:\\Music\\ヘロー.mp3", u"C:\\Music\\abc.mp3"}, u"C:\\Music\\???.mp3", u"",
     NM_SEVERAL, {u"C:\\Music\\ハロー.mp3", u"C:\\Music\\ヘロー.mp3"}},
    {"a name nothing turns into is refused", {u"C:\\Music\\abc.mp3"}, u"C:\\Music\\???.mp3", u"", NM_NONE, {}},
    {"folders are matched too", {u"C:\\Music\\Sigur Rós\\Hoppípolla.mp3", u"C:\\Music\\Sigur Ros\\other.mp3"},
     u"C:\\Music\\Sigur Ros\\Hoppipolla.mp3", u"", NM_FOUND, {u"C:\\Music\\Sigur Rós\\Hoppípolla.mp3"}},
    {"two folders of one best-fit name: the one that holds the file",
     {u"C:\\Music\\Café\\a.mp3", u"C:\\Music\\Cafè\\b.mp3"}, u"C:\\Music\\Cafe\\b.mp3", u"", NM_FOUND,
     {u"C:\\Music\\Cafè\\b.mp3"}},
    {"two folders of one best-fit name, both holding it",
     {u"C:\\Music\\Café\\a.mp3", u"C:\\Music\\Cafè\\a.mp3"}, u"C:\\Music\\Cafe\\a.mp3", u"", NM_SEVERAL,
     {u"C:\\Music\\Café\\a.mp3", u"C:\\Music\\Cafè\\a.mp3"}},
    {"cmd drops a folder's trailing dot", {u"C:\\Music\\Album.\\x.mp3", u"C:\\Music\\Album\\y.mp3"},
     u"C:\\Music\\Album\\x.mp3", u"", NM_FOUND, {u"C:\\Music\\Album.\\x.mp3"}},
    {"a folder is no file", {u"C:\\Music\\Björk.mp3\\"}, u"C:\\Music\\Bjork.mp3", u"", NM_NONE, {}},
    {"Wine's Latin-1 form of a Cyrillic name", {u"C:\\Music\\Кино.mp3"},
     u"C:\\Music\\\u00CA\u00E8\u00ED\u00EE.mp3",
     u"", NM_FOUND, {u"C:\\Music\\Кино.mp3"}},
    {"a relative name", {u"C:\\Music\\Björk.mp3"}, u"Bjork.mp3", u"", NM_FOUND, {u"Björk.mp3"}},
    {"dot parts are kept as they are", {u"C:\\Music\\a\\Björk.mp3"}, u"C:\\Music\\a\\..\\a\\.\\Bjork.mp3", u"",
     NM_FOUND, {u"C:\\Music\\a\\..\\a\\.\\Björk.mp3"}},
    {"cmd's empty expansion of a long path", {u"C:\\Music\\abc.mp3"}, u".mp3", u"", NM_NONE, {}},
    {"a root alone is no file", {u"C:\\Music\\abc.mp3"}, u"C:\\", u"", NM_NONE, {}},
    {"the Ogg beside an exact MP3 keeps its name", {u"C:\\Music\\Bjork.mp3", u"C:\\Music\\Björk.mp3"},
     u"C:\\Music\\Bjork.ogg", u".mp3", NM_EXACT, {u"C:\\Music\\Bjork.ogg"}},
    {"the Ogg takes its MP3's real name", {u"C:\\Music\\Sigur Rós\\Björk.MP3"},
     u"C:\\Music\\Sigur Ros\\Bjork.ogg", u".mp3", NM_FOUND, {u"C:\\Music\\Sigur Rós\\Björk.ogg"}},
    {"an existing Ogg of the argument's name does not decide",
     {u"C:\\Music\\Bjork.ogg", u"C:\\Music\\Björk.mp3"}, u"C:\\Music\\Bjork.ogg", u".mp3", NM_FOUND,
     {u"C:\\Music\\Björk.ogg"}},
    {"the Ogg of an ambiguous MP3 is refused", {u"C:\\Music\\ハロー.mp3", u"C:\\Music\\ヘロー.mp3"},
     u"C:\\Music\\???.ogg", u".mp3", NM_SEVERAL, {u"C:\\Music\\ハロー.mp3", u"C:\\Music\\ヘロー.mp3"}},
    {"an Ogg without an MP3 beside it", {u"C:\\Music\\abc.mp3"}, u"C:\\Music\\new.ogg", u".mp3", NM_NONE, {}},
};

class NameMatch : public testing::TestWithParam<Case> {};

TEST_P(NameMatch, Resolves) {
  const Case& c = GetParam();
  // Both routes are on offer for each row. Кино stays Кино under the first and only becomes Êèíî
  // under the second, so the Wine row passes only if the second route is tried too.
  FakeFolders folders(c.entries, {Oem866(), WineLatin1()});
  nm_result result;
  const nm_seam* seam = folders.seam();
  // With a companion extension the lookup goes through the neighbour: Bjork.ogg with .mp3 looks
  // for what Bjork.mp3 stands for, finds Björk.mp3, and must answer Björk.ogg, a file that need
  // not exist.
  const nm_outcome outcome = c.companion.empty()
                                 ? nm_resolve(seam, Units(c.argument), NM_FILE, &result)
                                 : nm_resolve_companion(seam, Units(c.argument), Units(c.companion), &result);
  EXPECT_EQ(outcome, c.outcome) << c.what;
  EXPECT_EQ(result.outcome, c.outcome) << c.what;
  std::vector<Text> paths;
  // Only a success carries a path. A refusal must leave it null and report through count and
  // candidates instead, with a count of 0 for NM_NONE.
  if (outcome == NM_EXACT || outcome == NM_FOUND) {
    paths.push_back(FromUnits(result.path));
  } else {
    EXPECT_EQ(result.path, nullptr) << c.what;
    for (size_t i = 0; i < result.count; ++i) paths.push_back(FromUnits(result.candidates[i]));
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Text> expected = c.paths;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected) << c.what;
  if (outcome == NM_NONE || outcome == NM_SEVERAL) {
    // The text is built from the result, so this has to come before nm_result_free. The caller
    // owns the returned string and releases it with std::free.
    nm_unit* text = nm_refusal_text(Units(c.argument), &result);
    ASSERT_NE(text, nullptr);
    const Text message = FromUnits(text);
    // A find position of 0 means the message must begin with the quoted argument, not merely
    // contain it.
    EXPECT_EQ(message.find(u"\"" + c.argument + u"\""), 0u) << c.what;
    // For NM_SEVERAL the user must see each candidate's path; for NM_NONE the list is empty and
    // the loop checks nothing.
    for (const Text& path : expected) EXPECT_NE(message.find(path), Text::npos) << c.what;
    std::free(text);
  }
  nm_result_free(&result);
}

INSTANTIATE_TEST_SUITE_P(Table, NameMatch, testing::ValuesIn(kCases));

TEST(NameMatchRefusal, SaysWhatCmdDidWithALongPath) {
  nm_result result{};
  // A zeroed result has no candidates, so the wording can depend only on the outcome and the
  // argument. A bare extension is what remains when cmd expands a long path to nothing.
  result.outcome = NM_NONE;
  nm_unit* text = nm_refusal_text(Units(u".mp3"), &result);
  EXPECT_NE(FromUnits(text).find(u"260"), Text::npos);
  std::free(text);
}

TEST(NameMatchWildcard, QuestionMarkAndStarArePatterns) {
  EXPECT_TRUE(nm_has_wildcard(Units(u"C:\\a\\???.mp3")));
  EXPECT_TRUE(nm_has_wildcard(Units(u"*.mp3")));
  // A letter that a code page would change is not a pattern; only the characters as typed count.
  EXPECT_FALSE(nm_has_wildcard(Units(u"C:\\Björk.mp3")));
}

struct LongCase {
  Text path, cwd, expected;
};

TEST(NameMatchLongForm, MakesPathsAbsoluteWithoutDroppingTrailingDots) {
  const LongCase cases[] = {
      {u"C:\\Music\\Album.\\x.mp3", u"D:\\", u"\\\\?\\C:\\Music\\Album.\\x.mp3"},
      {u"C:/Music/./a/../b.mp3", u"D:\\", u"\\\\?\\C:\\Music\\b.mp3"},
      {u"x.mp3", u"C:\\Music", u"\\\\?\\C:\\Music\\x.mp3"},
      {u"..\\x.mp3", u"C:\\Music\\Sub", u"\\\\?\\C:\\Music\\x.mp3"},
      {u"\\x.mp3", u"C:\\Music", u"\\\\?\\C:\\x.mp3"},
      {u"C:x.mp3", u"C:\\Music", u"\\\\?\\C:\\Music\\x.mp3"},
      {u"\\\\server\\share\\a\\x.mp3", u"C:\\", u"\\\\?\\UNC\\server\\share\\a\\x.mp3"},
      {u"\\\\?\\C:\\already", u"D:\\", u"\\\\?\\C:\\already"},
      {u"C:\\..\\..\\x", u"D:\\", u"\\\\?\\C:\\x"},
  };
  for (const LongCase& c : cases) {
    nm_unit* out = nm_long_form(Units(c.path), Units(c.cwd));
    ASSERT_NE(out, nullptr);
    // The paths in this table are ASCII, so narrowing them for the failure message loses nothing.
    EXPECT_EQ(FromUnits(out), c.expected) << std::string(c.path.begin(), c.path.end());
    std::free(out);
  }
  // Ordinary Windows path handling strips a trailing dot or space from a folder name, so Album.
  // would be looked up as Album. Such names need the long form.
  EXPECT_TRUE(nm_needs_long_form(Units(u"C:\\Music\\Album.\\x.mp3")));
  EXPECT_TRUE(nm_needs_long_form(Units(u"C:\\Music\\Album \\x.mp3")));
  // The part ".." ends in a dot as well but is navigation, not a name, so it must not trigger the
  // long form.
  EXPECT_FALSE(nm_needs_long_form(Units(u"C:\\Music\\..\\x.mp3")));
  // Length alone is enough: 3 + 300 characters with no odd names. The next check has the same long
  // name but already carries the prefix, so nothing is left to do.
  EXPECT_TRUE(nm_needs_long_form(Units(u"C:\\" + Text(300, u'a'))));
  EXPECT_FALSE(nm_needs_long_form(Units(u"\\\\?\\C:\\" + Text(300, u'a'))));
}

}  // namespace
