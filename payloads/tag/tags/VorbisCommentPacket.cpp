/*
 * Keeps Vorbis comment fields that have a name but no value, by working on the raw comment packet,
 * number 1 of the stream counted from 0. EmptyVorbisFields walks the packet's length-prefixed
 * entries and returns such names. The caller may change that list before SaveVorbisComment, which
 * either leaves the save to TagLib or stores a packet rendered here first.
 */
#include "VorbisCommentPacket.h"

#include <taglib/flacpicture.h>

namespace tagtool {
namespace {

const char kCommentHeader[] = "\x03vorbis";  // the packet's type and the codec's name
const unsigned kCommentHeaderSize = 7;
const TagLib::ByteVector kSeparator(1, '=');

}  // namespace

TagLib::StringList EmptyVorbisFields(TagLib::Ogg::Vorbis::File& file) {
  TagLib::StringList empty;
  const TagLib::ByteVector packet = file.packet(1);
  if (!packet.startsWith(TagLib::ByteVector(kCommentHeader, kCommentHeaderSize))) return empty;
  unsigned pos = kCommentHeaderSize;
  // The sum is made in 64 bits, so a length near 4 GiB read from the file cannot wrap round and
  // seem to fit.
  auto fits = [&](unsigned long long size) { return pos + size <= packet.size(); };
  if (!fits(4)) return empty;
  const unsigned vendor = packet.toUInt(pos, false);
  // Covers the vendor length, the vendor text and the entry count after it, so the count can be
  // read without another check.
  if (!fits(4ull + vendor + 4)) return empty;
  pos += 4 + vendor;
  const unsigned count = packet.toUInt(pos, false);
  pos += 4;
  TagLib::Ogg::XiphComment* comment = file.tag();
  // The count comes from the file and may be too high; the loop also ends when no entry length
  // fits, keeping the names found so far.
  for (unsigned n = 0; n < count && fits(4); ++n) {
    const unsigned size = packet.toUInt(pos, false);
    pos += 4;
    if (!fits(size)) break;
    const TagLib::ByteVector entry = packet.mid(pos, size);
    pos += size;
    // The first '=' must be the last byte: "MOOD=" passes (4 == 5 - 1), while "MOOD=x" and "A=="
    // do not.
    if (entry.isEmpty() || entry[entry.size() - 1] != '=' || entry.find('=') != static_cast<int>(entry.size()) - 1)
      continue;
    const TagLib::String name = TagLib::String(entry.mid(0, entry.size() - 1), TagLib::String::UTF8).upper();
    if (TagLib::Ogg::XiphComment::checkKey(name) && !empty.contains(name) &&
        !(comment && comment->contains(name)))
      empty.append(name);
  }
  return empty;
}

TagLib::ByteVector RenderVorbisCommentPacket(const TagLib::Ogg::XiphComment& comment, const TagLib::StringList& empty) {
  TagLib::ByteVector entries;
  unsigned count = 0;
  // The count is known only after fields, empty names and pictures have all passed through here,
  // so the entries are gathered apart and appended behind it.
  auto add = [&](const TagLib::ByteVector& entry) {
    entries.append(TagLib::ByteVector::fromUInt(entry.size(), false));
    entries.append(entry);
    ++count;
  };
  const TagLib::Ogg::FieldListMap& fields = comment.fieldListMap();
  for (auto it = fields.begin(); it != fields.end(); ++it)
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      add(it->first.data(TagLib::String::UTF8) + kSeparator + v->data(TagLib::String::UTF8));
  TagLib::StringList written;
  for (auto it = empty.begin(); it != empty.end(); ++it) {
    const TagLib::String name = it->upper();
    if (comment.contains(name) || written.contains(name)) continue;  // a field with values says more
    written.append(name);
    add(name.data(TagLib::String::UTF8) + kSeparator);
  }
  const TagLib::List<TagLib::FLAC::Picture*> pictures = const_cast<TagLib::Ogg::XiphComment&>(comment).pictureList();
  for (auto it = pictures.begin(); it != pictures.end(); ++it)
    add(TagLib::ByteVector("METADATA_BLOCK_PICTURE=") + (*it)->render().toBase64());

  TagLib::ByteVector data(kCommentHeader, kCommentHeaderSize);
  const TagLib::ByteVector vendor = comment.vendorID().data(TagLib::String::UTF8);
  data.append(TagLib::ByteVector::fromUInt(vendor.size(), false));
  data.append(vendor);
  data.append(TagLib::ByteVector::fromUInt(count, false));
  data.append(entries);
  data.append('\x01');  // the framing bit
  return data;
}

bool SaveVorbisComment(TagLib::Ogg::Vorbis::File& file, const TagLib::StringList& empty) {
  if (empty.isEmpty()) return file.save();
  file.setPacket(1, RenderVorbisCommentPacket(*file.tag(), empty));
  // Ogg::File's own save writes the packets as they are now; Vorbis::File's would render the
  // comment again through TagLib, without the empty fields.
  return file.TagLib::Ogg::File::save();
}

}  // namespace tagtool
