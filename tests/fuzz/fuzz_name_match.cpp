// libFuzzer target: the name matching (payloads/names/NameMatch.c) over folders on paper. The
// input spells a few paths below C:\Music and an argument, from a small alphabet of letters that
// the code pages keep, change or drop. Whatever the search answers must hold: an exact or found
// path is a file, several candidates are all files, a refusal has a message, and the long form
// of any argument is made without fault.
#include "FakeFolders.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using names_test::FakeFolders;
using names_test::Route;
using names_test::Text;
using names_test::Units;

const char16_t kAlphabet[] = u"ab.e\u00E9\u00E8o\u00F6\\?*\u30CF\u30D8 /\u041Amp3\u00CA";

Route BestFit() {
  Route r;
  r.map[u'\u00E9'] = u"e";
  r.map[u'\u00E8'] = u"e";
  r.map[u'\u00F6'] = u"o";
  r.map[u'\u041A'] = u"\u041A";
  return r;
}
Route Latin1() {
  Route r = BestFit();
  r.map[u'\u041A'] = u"\u00CA\u00CA";  // two units for one, as a two-byte code page gives
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t alphabet = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  std::vector<Text> paths;
  Text current;
  // 0xFF ends a path; the last text is the argument.
  for (size_t i = 1; i < size && paths.size() < 12; ++i) {
    if (data[i] == 0xFF) {
      paths.push_back(current);
      current.clear();
    } else if (current.size() < 64) {
      current += kAlphabet[data[i] % alphabet];
    }
  }
  const Text argument = (data[0] & 1) ? current : u"C:\\Music\\" + current;
  std::vector<Text> entries;
  for (const Text& path : paths)
    if (!path.empty() && path.find_first_of(u"?*/") == Text::npos && path.front() != u'\\' &&
        path.find(u"\\\\") == Text::npos && path.find(u".\\") == Text::npos && path.back() != u'.')
      entries.push_back(u"C:\\Music\\" + path);
  FakeFolders folders(entries, {BestFit(), Latin1()});
  const nm_seam* seam = folders.seam();

  nm_result result;
  const nm_outcome outcome = (data[0] & 2) ? nm_resolve_companion(seam, Units(argument), Units(u".mp3"), &result)
                                           : nm_resolve(seam, Units(argument), NM_FILE, &result);
  if (outcome != result.outcome) std::abort();
  switch (outcome) {
    case NM_EXACT:
      if (!result.path) std::abort();
      if (!(data[0] & 2) && (Text(reinterpret_cast<const char16_t*>(result.path)) != argument ||
                             seam->kind(seam->context, result.path) != NM_FILE))
        std::abort();
      break;
    case NM_FOUND:
      if (!result.path || result.count != 1) std::abort();
      if (seam->kind(seam->context, result.candidates[0]) != NM_FILE) std::abort();
      break;
    case NM_SEVERAL:
      if (result.count < 2 || result.path) std::abort();
      for (size_t i = 0; i < result.count; ++i)
        if (seam->kind(seam->context, result.candidates[i]) != NM_FILE) std::abort();
      [[fallthrough]];
    case NM_NONE: {
      nm_unit* text = nm_refusal_text(Units(argument), &result);
      if (!text) std::abort();
      std::free(text);
      break;
    }
    case NM_FAILED:
      std::abort();
  }
  nm_result_free(&result);

  nm_unit* longForm = nm_long_form(Units(argument), Units(u"C:\\Music"));
  if (!longForm) std::abort();
  const Text made(reinterpret_cast<const char16_t*>(longForm));
  if (made.compare(0, 4, u"\\\\?\\") != 0) std::abort();
  std::free(longForm);
  nm_needs_long_form(Units(argument));
  nm_stem_length(Units(argument));
  return 0;
}
