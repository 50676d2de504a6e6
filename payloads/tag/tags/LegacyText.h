// Old 8-bit tag text (ID3v1, ID3v2 frames marked ISO-8859-1, APEv2 items that are no UTF-8,
// Lyrics3) carries no word about its code page. Russian collections hold Windows-1251, as Russian
// Windows taggers wrote it, KOI8-R from Unix and early web releases, CP866 from DOS tools, and
// Windows-1252 (Latin-1) from Western releases, often within one folder. The choice is made from
// the text itself, for all strings of one tag together (LegacyEvidence.h weighs each reading).
// Plain C++ without Windows or TagLib: it builds natively for tests and fuzzing.
#pragma once

#include <string>
#include <vector>

namespace tagtool {
namespace legacy {

// Koi8r reads KOI8-R, with KOI8-U's Ukrainian letters where KOI8-R has box-drawing characters
// (which no tag text holds).
enum class Charset { Utf8, Cp1251, Koi8r, Cp866, Cp1252 };

// The code page's usual name: "Windows-1251", "KOI8-R", "CP866", "Windows-1252", "UTF-8".
const wchar_t* CharsetName(Charset charset);

// True when bytes are well-formed UTF-8 holding at least one multi-byte sequence. A sequence cut
// off at the very end is allowed when truncatedEnd is set: fixed-size fields (ID3v1's 30 bytes)
// cut UTF-8 text wherever their size ends.
bool IsMultibyteUtf8(const std::string& bytes, bool truncatedEnd);

// How the legacy strings of one tag were read.
struct Choice {
  Charset charset = Charset::Cp1251;  // the reading taken
  Charset runnerUp = Charset::Cp1251;  // the next best reading
  double margin = 0;                   // how much more the evidence holds for the one taken
  // The evidence cannot decide: the runner-up is nearly as likely and reads the text otherwise.
  bool doubtful = false;
};

// The code page of the non-ASCII strings of one tag, judged together: each is read in every
// legacy code page, and the reading whose words look most like real text wins (LegacyEvidence.h).
// With no evidence either way it is Windows-1251, the code page of the Russian systems this
// program is made for.
Choice ChooseCharset(const std::vector<std::string>& strings);

// bytes as text in charset. Bytes that the code page leaves undefined become U+FFFD; for UTF-8 a
// sequence cut off at the end is dropped.
std::wstring Decode(const std::string& bytes, Charset charset);

// A tag whose reading the evidence could not decide: the strings that read differently, as
// taken and as the runner-up would have them.
struct Doubt {
  Charset taken = Charset::Cp1251;
  Charset other = Charset::Cp1251;
  std::vector<std::wstring> takenTexts, otherTexts;
};

// The whole rule for the strings of one tag: each string that is multi-byte UTF-8 is UTF-8;
// the others are decoded in the code page that ChooseCharset picks for them together.
// truncatedEnd as for IsMultibyteUtf8. When the choice was doubtful and doubts is given, the
// doubt is added to it.
std::vector<std::wstring> DecodeTagStrings(const std::vector<std::string>& strings, bool truncatedEnd,
                                           std::vector<Doubt>* doubts = nullptr);

}  // namespace legacy
}  // namespace tagtool
