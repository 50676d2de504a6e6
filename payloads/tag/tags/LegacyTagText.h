// Legacy 8-bit text as TagLib reads it. TagLib decodes each string on its own, but the code page
// of old tags can only be judged from all strings of one tag together (LegacyText.h). So TagLib's
// handlers keep such text undecided: every byte above 0x7F becomes a marker character (U+F780 to
// U+F7FF, private use, which no real tag holds there), and ResolveLegacyText decides and decodes
// the marked strings of one tag once it has been read. Portable: no Windows headers.
#pragma once

#include "LegacyText.h"

#include <taglib/tbytevector.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>

#include <vector>

namespace tagtool {

// Makes TagLib keep ID3v1 text and ID3v2 text marked ISO-8859-1 undecided. Call once, before any
// file is read.
void KeepLegacyTextUndecided();

// bytes (up to the first NUL) as undecided text.
TagLib::String MarkLegacy(const TagLib::ByteVector& bytes);

// Text that TagLib decoded as Latin-1 by itself (synchronised lyrics), undecided again.
TagLib::String MarkLatin1(const TagLib::String& text);

// Decides the code page of the undecided strings among strings (those of one tag) together and
// decodes them in place. fixedFields: the tag cuts its text at fixed sizes (ID3v1). Where the
// evidence could not decide, the doubt goes into doubts (when given).
void ResolveLegacyText(const std::vector<TagLib::String*>& strings, bool fixedFields,
                       std::vector<legacy::Doubt>* doubts = nullptr);

// The same over every name and value of fields, plus the strings in extra.
void ResolveLegacyText(TagLib::PropertyMap& fields, const std::vector<TagLib::String*>& extra, bool fixedFields,
                       std::vector<legacy::Doubt>* doubts = nullptr);

}  // namespace tagtool
