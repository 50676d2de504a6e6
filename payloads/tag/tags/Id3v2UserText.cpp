/*
 * Picks out user text frames with an empty description from the tag's raw bytes. WalkTag locates
 * the frames; their data is then cut from the tag, freed of unsynchronisation and checked for a
 * terminator right after the encoding byte. What follows that terminator goes to Strings, which
 * splits it into values.
 */
#include "Id3v2UserText.h"

#include "Id3v2Frames.h"

#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorlist.h>

namespace tagtool {
namespace {

// Every 0xFF 0x00 loses its 0x00.
TagLib::ByteVector Resynchronise(const TagLib::ByteVector& data) {
  TagLib::ByteVector out;
  for (unsigned i = 0; i < data.size(); ++i) {
    out.append(data[i]);
    // FF 00 00 becomes FF 00: the skipped byte is not examined again.
    if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
  }
  return out;
}

// The strings of a text frame's data after its encoding byte, as TagLib parses them: trailing
// NULs dropped, split at the terminators, empty strings left out.
TagLib::StringList Strings(TagLib::String::Type encoding, const TagLib::ByteVector& text) {
  const unsigned width = encoding == TagLib::String::Latin1 || encoding == TagLib::String::UTF8 ? 1 : 2;
  // Trimming can cut a UTF-16 unit in half, so the length is rounded up again: 41 00 00 00 trims
  // to 1 byte, then grows to 2.
  unsigned length = text.size();
  while (length > 0 && text[length - 1] == 0) --length;
  while (length % width != 0) ++length;
  TagLib::StringList strings;
  // Splitting in steps of width keeps 41 00 00 01 whole, since its two zeros belong to different
  // units.
  const TagLib::ByteVectorList parts =
      TagLib::ByteVectorList::split(text.mid(0, length), TagLib::ByteVector(width, '\0'), static_cast<int>(width));
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (it->isEmpty()) continue;
    strings.append(encoding == TagLib::String::Latin1 ? TagLib::ID3v2::Tag::latin1StringHandler()->parse(*it)
                                                      : TagLib::String(*it, encoding));
  }
  return strings;
}

}  // namespace

std::vector<TagLib::StringList> UserTextsWithoutDescription(const TagLib::ByteVector& tag) {
  std::vector<TagLib::StringList> found;
  id3v2::Walk walk;
  if (!id3v2::WalkTag(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size(), walk)) return found;
  const unsigned char flags = static_cast<unsigned char>(tag[5]);
  // The frames area as the walker's offsets count it: an ID3v2.2/2.3 tag's unsynchronisation undone.
  TagLib::ByteVector body = tag.mid(10, static_cast<unsigned>(walk.tagSize) - 10);
  // ID3v2.4 is left out here because its frame sizes count the stored bytes; its frames are undone
  // one by one below.
  if (walk.version < 4 && (flags & 0x80)) body = Resynchronise(body);
  const unsigned headerSize = walk.version == 2 ? 6 : 10;
  for (const id3v2::WalkedFrame& frame : walk.frames) {
    if ((frame.id != "TXXX" && frame.id != "TXX") || frame.compressed || frame.encrypted || frame.truncated) continue;
    // Walker offsets include the 10-byte tag header, which body lacks.
    const unsigned at = static_cast<unsigned>(frame.offset) - 10;
    TagLib::ByteVector data = body.mid(at + headerSize, static_cast<unsigned>(frame.size));
    if (walk.version == 4) {
      const unsigned char format = static_cast<unsigned char>(body[at + 9]);
      if ((format & 0x02) || (flags & 0x80)) data = Resynchronise(data);
      if (format & 0x01) data = data.mid(4);  // the data length indicator
    }
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) > 3) continue;
    const auto encoding = static_cast<TagLib::String::Type>(data[0]);
    const unsigned width = encoding == TagLib::String::UTF16 || encoding == TagLib::String::UTF16BE ? 2 : 1;
    // Latin-1 data 00 00 78 passes, with "x" as its value; 00 78 00 79 has a description and is
    // passed over.
    if (data.size() < 1 + width || data.mid(1, width) != TagLib::ByteVector(width, '\0')) continue;
    const TagLib::StringList values = Strings(encoding, data.mid(1 + width));
    if (!values.isEmpty()) found.push_back(values);
  }
  return found;
}

}  // namespace tagtool
