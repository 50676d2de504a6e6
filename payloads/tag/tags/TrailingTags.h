// The tags after an MP3's audio, read here rather than through TagLib: APEv2 items whose text is
// no UTF-8 (old taggers wrote their code page there too; TagLib makes them empty) and binary
// cover art, the Lyrics3v2 tag that TagLib does not read at all, and tags in an order where
// TagLib does not look.
#pragma once

#include "FileTags.h"

#include <taglib/tfile.h>

#include <string>
#include <vector>

namespace tagtool {

// Walks the tags at the file's end, after its audio (which starts at start), in any order: ID3v1
// (and its TAG+ extension), APEv2, Lyrics3v2, and appended ID3v2 tags, with a footer or without
// (FindAppendedId3v2 in Mp3Audio.h). APEv2 items go into ape: text in UTF-8 or, where it is no
// UTF-8, legacy text decided for the whole tag, locators as text, "Cover Art (...)" items as
// pictures, other binary items named. A Lyrics3v2 tag goes into lyrics3. The appended ID3v2
// tags' offsets go into appendedId3v2, the earliest in the file first, for the caller to read.
// Returns false with a message when a tag there would be lost: a damaged APEv2 or Lyrics3v2 tag.
bool ReadTrailingTags(TagLib::File& file, long start, TagLayer& ape, TagLayer& lyrics3,
                      std::vector<long>& appendedId3v2, Wording& error);

}  // namespace tagtool
