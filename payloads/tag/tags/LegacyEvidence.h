// How much a tag's text, as one code page reads it, looks like text people write. Every reading
// of the same bytes agrees on ASCII, so what is weighed is what the bytes above 0x7F became:
//  - a Cyrillic word by Russian letter pairs (word start and end included), counted over some
//    megabytes of Russian text (translated program messages): KOI8-R or CP866 read as
//    Windows-1251 makes pairs that Russian does not have;
//  - an accented Latin letter by how often Western European languages use it and where (inside a
//    word of plain Latin letters, mostly): Russian read as Windows-1252 is words of accented
//    letters only ("Песня" as "Ïåñíÿ");
//  - the case of each word: lower, Capitalised or ALL CAPS; KOI8-R read as Windows-1251 swaps the
//    cases ("Песня" as "рЕУОС"); and a field's first letter, mostly a capital;
//  - the mix of scripts: Cyrillic and Latin letters inside one word ("räksmörgås" as
//    "rдksmцrgеs"), and words that switch script one after the other ("x-ä-y" as "x-д-y");
//  - characters other than letters: punctuation of tags («», №, dashes, quotes) is common, box
//    drawing and undefined bytes are not.
// The result is a sum of log-likelihood ratios (in bits) against bytes drawn at random: positive
// for real text, and the larger the more text there is to judge.
#pragma once

#include <string>

namespace tagtool {
namespace legacy {

double Plausibility(const std::wstring& text);

}  // namespace legacy
}  // namespace tagtool
