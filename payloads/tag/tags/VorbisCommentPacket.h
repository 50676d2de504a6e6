// Fields without a value ("MOOD=", an ID3v2 TXXX frame with a description only) in an Ogg
// Vorbis file's comment packet. TagLib's XiphComment neither reads nor writes such fields, so
// they are read from the packet and written into it here; everything else is TagLib's.
#pragma once

#include <taglib/tstringlist.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace tagtool {

// The names, upper-cased, of the fields in file's comment packet that have no value and no
// field of the same name with one.
TagLib::StringList EmptyVorbisFields(TagLib::Ogg::Vorbis::File& file);

// The comment packet of comment (its vendor, fields and pictures, as TagLib writes them) with
// the fields named in empty, without a value, after the fields.
TagLib::ByteVector RenderVorbisCommentPacket(const TagLib::Ogg::XiphComment& comment, const TagLib::StringList& empty);

// Saves file with its comment (file.tag()) and the fields named in empty.
bool SaveVorbisComment(TagLib::Ogg::Vorbis::File& file, const TagLib::StringList& empty);

}  // namespace tagtool
