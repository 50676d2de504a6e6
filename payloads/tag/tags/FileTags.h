// Reading the tag information of an audio file the way tag.exe copies it: text fields keyed by
// Vorbis comment names (TagLib's property map) and the embedded pictures; and putting it into a
// Vorbis comment. What works on a stream is portable (FileTags.cpp, also fuzzed natively); files
// by name are Windows' (FileTagsWindows.cpp).
#pragma once

#include "LegacyTagText.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>
#include <taglib/xiphcomment.h>

#include <string>
#include <vector>

namespace tagtool {

struct Picture {
  int type = 3;  // picture type shared by ID3v2 APIC and FLAC/Vorbis pictures; 3 = front cover
  TagLib::String mimeType;
  TagLib::String description;
  TagLib::ByteVector data;

  bool operator==(const Picture& other) const {
    return type == other.type && mimeType == other.mimeType &&
           description == other.description && data == other.data;
  }
};

// One thing said to the user in both of tag.exe's languages: English on the console, Russian in
// the report (and on the console of a Russian user).
struct Wording {
  std::wstring en, ru;
};

// What one tag of a file gives.
struct TagLayer {
  TagLib::PropertyMap fields;
  std::vector<Picture> pictures;
  // One description for each frame or item that is not carried into fields or pictures (data
  // that only other programs use), e.g. "the ID3v2 frame PRIV of ...".
  std::vector<Wording> notCarried;
  std::vector<legacy::Doubt> doubts;  // legacy text read in a code page the evidence left open
};

// Decides and decodes the legacy text of one tag: its fields and its pictures' descriptions.
void ResolveLegacyText(TagLayer& layer);

struct FileTags {
  TagLib::PropertyMap fields;  // a field without a value holds one empty string
  std::vector<Picture> pictures;
  std::vector<Wording> notCarried;  // of all its tags, as in TagLayer
  // The doubtful readings of legacy text (TagLayer) whose text the fields carry, for the report.
  std::vector<legacy::Doubt> doubts;
  // When ReadFileTags refused the file for what its tags hold: why, in Russian, with what to do.
  std::wstring refusedRu;
  std::wstring format;  // a one-line summary of the audio, e.g. "Ogg Vorbis, 3:05, 44100 Hz, ..."
  // What a damaged stream would show first: its length comes from its first and last pages.
  int lengthMs = 0;
  int sampleRate = 0;
  int channels = 0;
};

// Reads path without opening it for writing. For an MP3, the ID3v2, APEv2, Lyrics3v2 and ID3v1
// tags are merged field by field, in this order of priority; of several ID3v2 tags (one after
// another at the start, or appended after the audio) the first in the file wins. The legacy
// 8-bit text of each is
// decoded as LegacyText.h says (KeepLegacyTextUndecided must have been called). Returns false and
// a message when the file cannot be read, is not audio that TagLib knows, or holds tag content
// that would be lost without a word (then tags.refusedRu says why in Russian).
bool ReadFileTags(const std::wstring& path, FileTags& tags, std::wstring& error);

// The same for a file that must be Ogg Vorbis whatever its name, such as a working copy.
bool ReadOggVorbisTags(const std::wstring& path, FileTags& tags, std::wstring& error);

// ReadFileTags and ReadOggVorbisTags on a stream that is open already.
bool ReadStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error);
bool ReadOggVorbisStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error);

// Copies source's fields into comment, each replacing the field of that name, and its pictures,
// replacing all that comment held (when source has any). A field whose name a Vorbis comment
// cannot hold (a TXXX description in Cyrillic, say) goes into COMMENT as "NAME: value", a
// comment or lyrics with such a description ("COMMENT:Заметка") into COMMENT or LYRICS as
// "Заметка: value". A field
// without a value (fields holds one empty string for it) cannot be held by comment: its name
// goes into empty (the comment's fields without a value, VorbisCommentPacket.h), and a field
// copied with a value leaves empty. Returns one sentence for each field moved so and
// for each of source.notCarried, for the user.
std::vector<std::wstring> CopyToVorbisComment(const FileTags& source, TagLib::Ogg::XiphComment& comment,
                                              TagLib::StringList& empty);

// The fields and pictures of a Vorbis comment and its fields without a value, as
// ReadOggVorbisTags would read them back.
FileTags VorbisCommentTags(TagLib::Ogg::XiphComment& comment, const TagLib::StringList& empty = {});

// Puts every field of layer that has a non-empty value into merged, replacing the field there; a
// field of layer with only empty values goes in as a field without a value (one empty string)
// where merged has no field of that name.
void OverlayFields(TagLib::PropertyMap& merged, const TagLib::PropertyMap& layer);

// The MIME type of an image by its first bytes (JPEG, PNG, GIF, BMP), or empty. Taggers sometimes
// leave a picture's MIME type empty, and APEv2 has none; players need it.
TagLib::String SniffMimeType(const TagLib::ByteVector& data);

// One-line description of a picture for listings: "Front Cover, image/jpeg, 1234 bytes".
std::wstring DescribePicture(const Picture& picture);

}  // namespace tagtool
