// tag.exe's guard against tags that TagLib reads only in part: the frames that our own walker
// (Id3v2Frames.h) finds in an MP3's ID3v2 tag are compared with the frames TagLib returned.
#pragma once

#include "FileTags.h"

#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <string>

namespace tagtool {

// Reads the ID3v2 tag at offset in file once more, walks its frames and checks that TagLib's
// tag (null when TagLib found none) holds each frame with content, with as many non-empty
// strings and picture bytes, and that a compressed one was unpacked. Returns false and a
// message naming the first frame that TagLib missed or read only in part. Frames that TagLib
// drops on purpose when it turns ID3v2.2/2.3 into ID3v2.4 (as other readers do, e.g. TDAT and
// TIME, which go into the date) and encrypted frames, which no reader can show, are not counted.
bool CheckId3v2ReadWhole(TagLib::File& file, long offset, const TagLib::ID3v2::Tag* tag, Wording& error);

}  // namespace tagtool
