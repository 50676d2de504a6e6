// Our rule for legacy tag text against the maintained detectors Debian ships, uchardet and ICU's
// charset detector, on the cases of legacy_text_cases.h: for each group, how many tags each reads
// exactly as written (the detectors get the strings of one tag together, one per line, as our
// rule does). The figures in docs/tags.md come from here; built only where Debian's
// libuchardet-dev and libicu-dev are installed.
#include "LegacyText.h"
#include "legacy_text_cases.h"

#include <unicode/ucsdet.h>
#include <uchardet/uchardet.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using legacytext::Case;

std::vector<std::string> Stored(const Case& c) {
  std::vector<std::string> stored;
  for (const std::string& s : c.strings) {
    std::string bytes;
    legacytext::Convert(s, c.codePage, "UTF-8", bytes);
    if (c.fixed && bytes.size() > 30) bytes.resize(30);
    stored.push_back(bytes);
  }
  return stored;
}

std::string Joined(const std::vector<std::string>& strings) {
  std::string all;
  for (const std::string& s : strings) all += (all.empty() ? "" : "\n") + s;
  return all;
}

// Does the code page a detector named read every string as written?
bool ReadsRight(const Case& c, const std::vector<std::string>& stored, const std::string& name) {
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::string utf8;
    if (name.empty() || !legacytext::Convert(stored[i], "UTF-8", name.c_str(), utf8)) return false;
    if (legacytext::Wide(utf8) != legacytext::Readable(stored[i], c.codePage)) return false;
  }
  return true;
}

std::string Uchardet(const std::string& bytes) {
  uchardet_t detector = uchardet_new();
  uchardet_handle_data(detector, bytes.data(), bytes.size());
  uchardet_data_end(detector);
  std::string name = uchardet_get_charset(detector);
  uchardet_delete(detector);
  return name;
}

// ICU's most confident code page that a tag field can be in: UTF-16 and UTF-32, which ICU names
// for short text when nothing else fits well, are left out in its favour.
std::string Icu(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  ucsdet_setText(detector, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector, &count, &status);
  std::string name;
  for (int32_t i = 0; U_SUCCESS(status) && i < count && name.empty(); ++i) {
    const std::string candidate = ucsdet_getName(matches[i], &status);
    if (candidate.rfind("UTF-16", 0) != 0 && candidate.rfind("UTF-32", 0) != 0) name = candidate;
  }
  ucsdet_close(detector);
  return name;
}

void Measure(const char* title, const std::vector<Case>& cases) {
  struct Tally {
    int tags = 0, ours = 0, uchardet = 0, icu = 0;
  };
  std::map<std::string, Tally> groups;
  std::vector<std::string> groupOrder;
  Tally all;
  std::printf("%s\n\n", title);
  for (const Case& c : cases) {
    const std::vector<std::string> stored = Stored(c);
    const std::vector<std::wstring> texts = tagtool::legacy::DecodeTagStrings(stored, c.fixed);
    bool ours = true;
    for (std::size_t i = 0; i < stored.size(); ++i) ours = ours && texts[i] == legacytext::Readable(stored[i], c.codePage);
    const std::string joined = Joined(stored);
    const std::string u = Uchardet(joined), icu = Icu(joined);
    const bool uRight = ReadsRight(c, stored, u), icuRight = ReadsRight(c, stored, icu);
    if (!groups.count(c.group)) groupOrder.push_back(c.group);
    for (Tally* t : {&groups[c.group], &all}) {
      ++t->tags;
      t->ours += ours;
      t->uchardet += uRight;
      t->icu += icuRight;
    }
    if (!ours || !uRight || !icuRight)
      std::printf("%s \"%s\" (%s): ours %s, uchardet %s (%s), ICU %s (%s)\n", c.group, c.strings[0].c_str(), c.codePage,
                  ours ? "right" : "WRONG", uRight ? "right" : "WRONG", u.c_str(), icuRight ? "right" : "WRONG",
                  icu.c_str());
  }
  std::printf("\n| Text | Tags | Ours right | uchardet right | ICU right |\n|---|---|---|---|---|\n");
  for (const std::string& g : groupOrder) {
    const Tally& t = groups[g];
    std::printf("| %s | %d | %d | %d | %d |\n", g.c_str(), t.tags, t.ours, t.uchardet, t.icu);
  }
  std::printf("| all | %d | %d | %d | %d |\n\n", all.tags, all.ours, all.uchardet, all.icu);
}

}  // namespace

int main() {
  Measure("The table", legacytext::Cases());
  Measure("Tags the rule was not tuned on", legacytext::HeldOutCases());
  return 0;
}
