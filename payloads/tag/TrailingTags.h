// The tags after an MP3's audio, as far as TagLib does not read them for us: APEv2 items whose
// text is no UTF-8 (old taggers wrote their code page there too) and binary cover art, the
// Lyrics3v2 tag that TagLib does not read at all, and tags in places where TagLib does not look.
#pragma once

#include "FileTags.h"

#include <taglib/apetag.h>
#include <taglib/tfile.h>

#include <string>

namespace tagtool {

// The APEv2 tag's items: text in UTF-8 or, where it is no UTF-8, legacy text decoded for the
// whole tag; locators as text; "Cover Art (...)" items as pictures; any other binary item named.
void ReadApeLayer(const TagLib::APE::Tag& ape, TagLayer& layer);

// Walks the tags at the file's end, in any order: ID3v1 (and its TAG+ extension), APEv2,
// Lyrics3v2, an ID3v2 tag with a footer. A Lyrics3v2 tag is read into lyrics3. apeRead: TagLib
// read an APEv2 tag (it looks only right before the ID3v1 tag, or at the very end). Returns false
// with a message when a tag there would be lost: an APEv2 tag elsewhere, an appended ID3v2 tag, a
// damaged Lyrics3v2 tag.
bool ReadTrailingTags(TagLib::File& file, bool apeRead, TagLayer& lyrics3, std::wstring& error);

}  // namespace tagtool
