// Old 8-bit tag text (ID3v1, ID3v2 frames marked ISO-8859-1, APEv2 items that are no UTF-8,
// Lyrics3) carries no word about its code page. Russian collections hold both Windows-1251, as
// Russian Windows taggers wrote it, and Windows-1252 (Latin-1) from Western releases, often
// within one folder. The choice is made from the text itself, for all strings of one tag
// together. Plain C++ without Windows or TagLib: it builds natively for tests and fuzzing.
#pragma once

#include <string>
#include <vector>

namespace tagtool {
namespace legacy {

enum class Charset { Utf8, Cp1251, Cp1252 };

// True when bytes are well-formed UTF-8 holding at least one multi-byte sequence. A sequence cut
// off at the very end is allowed when truncatedEnd is set: fixed-size fields (ID3v1's 30 bytes)
// cut UTF-8 text wherever their size ends.
bool IsMultibyteUtf8(const std::string& bytes, bool truncatedEnd);

// Windows-1251 or Windows-1252 for the non-ASCII strings of one tag, judged together. A word
// that mixes Cyrillic with Latin letters is implausible (Swedish "räksmörgås" read as 1251 is
// "rдksmцrgеs"), and so is a word of two or more letters that are all accented Latin ones
// (Russian "Песня" read as 1252 is "Ïåñíÿ"). The code page with fewer implausible and more
// plausible words wins; undecided text (no word with a letter outside ASCII but single letters)
// is Windows-1251, the code page of the Russian systems this program is made for.
Charset ChooseCharset(const std::vector<std::string>& strings);

// bytes as text in charset. Bytes that the code page leaves undefined become U+FFFD; for UTF-8 a
// sequence cut off at the end is dropped.
std::wstring Decode(const std::string& bytes, Charset charset);

// The whole rule for the strings of one tag: each string that is multi-byte UTF-8 is UTF-8;
// the others are decoded in the code page that ChooseCharset picks for them together.
// truncatedEnd as for IsMultibyteUtf8.
std::vector<std::wstring> DecodeTagStrings(const std::vector<std::string>& strings, bool truncatedEnd);

}  // namespace legacy
}  // namespace tagtool
