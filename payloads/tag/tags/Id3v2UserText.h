// TXXX frames without a description. TagLib drops every empty string of a text frame, the
// description of a TXXX frame too (unless it is UTF-16 with a byte order mark): "" and "x" then
// read as the description "x" without a value, which is a field of its own. The tag's bytes
// tell the two apart.
#pragma once

#include <taglib/tstringlist.h>
#include <taglib/tbytevector.h>

#include <vector>

namespace tagtool {

// The values, as TagLib's fieldList() gives them, of each TXXX frame (TXX in ID3v2.2) that has
// no description in the ID3v2 tag at the start of tag (header and frames), in the tag's order.
// Compressed and encrypted frames are left out.
std::vector<TagLib::StringList> UserTextsWithoutDescription(const TagLib::ByteVector& tag);

}  // namespace tagtool
