// The frames of an ID3v2 tag as Vorbis comment fields under the names players read, the
// pictures, and a description of each frame that is not carried (data that only other programs
// use). The table of names is in docs/tags.md.
#pragma once

#include "FileTags.h"

#include <taglib/id3v2tag.h>

#include <string>
#include <vector>

namespace tagtool {

// Fills layer from tag, its legacy 8-bit text decoded (LegacyTagText.h). withoutDescription:
// the values of its TXXX frames that have no description (Id3v2UserText.h). Returns false with a
// message for content that would be lost and cannot be named away (synchronised lyrics timed in
// MPEG frames).
bool ReadId3v2Layer(const TagLib::ID3v2::Tag& tag, std::vector<TagLib::StringList> withoutDescription,
                    TagLayer& layer, Wording& error);

}  // namespace tagtool
