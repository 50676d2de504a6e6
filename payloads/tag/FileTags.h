// Reading the tag information of an audio file the way tag.exe copies it: text fields keyed by
// Vorbis comment names (TagLib's property map) and the embedded pictures; and putting it into a
// Vorbis comment. What works on a stream is portable (FileTags.cpp, also fuzzed natively); files
// by name and the ANSI code page are Windows' (FileTagsWindows.cpp).
#pragma once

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

struct FileTags {
  TagLib::PropertyMap fields;
  std::vector<Picture> pictures;
  std::wstring format;  // a one-line summary of the audio, e.g. "Ogg Vorbis, 3:05, 44100 Hz, ..."
  // What a damaged stream would show first: its length comes from its first and last pages.
  int lengthMs = 0;
  int sampleRate = 0;
  int channels = 0;
};

// Old Russian collections keep Windows-1251 bytes in ID3v1 tags and in ID3v2 frames marked
// ISO-8859-1. From now on TagLib decodes such 8-bit text with the system's ANSI code page, as
// players on that system show it. Call once, before any file is read.
void DecodeLegacyTextWithAnsiCodePage();

// Reads path without opening it for writing. For an MP3, the ID3v2, APEv2 and ID3v1 tags are
// merged field by field, ID3v2 first, then APE, then ID3v1. Returns false and a message when the
// file cannot be read or is not audio that TagLib knows.
bool ReadFileTags(const std::wstring& path, FileTags& tags, std::wstring& error);

// The same for a file that must be Ogg Vorbis whatever its name, such as a working copy.
bool ReadOggVorbisTags(const std::wstring& path, FileTags& tags, std::wstring& error);

// ReadFileTags and ReadOggVorbisTags on a stream that is open already.
bool ReadStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error);
bool ReadOggVorbisStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error);

// Copies source's fields into comment, each replacing the field of that name, and its pictures,
// replacing all that comment held (when source has any). Returns the names of the fields that a
// Vorbis comment cannot carry, which are left out.
std::vector<std::wstring> CopyToVorbisComment(const FileTags& source, TagLib::Ogg::XiphComment& comment);

// The fields and pictures of a Vorbis comment, as ReadOggVorbisTags would read them back.
FileTags VorbisCommentTags(TagLib::Ogg::XiphComment& comment);

// Puts every field of layer that has a non-empty value into merged, replacing the field there.
void OverlayFields(TagLib::PropertyMap& merged, const TagLib::PropertyMap& layer);

// One-line description of a picture for listings: "Front Cover, image/jpeg, 1234 bytes".
std::wstring DescribePicture(const Picture& picture);

}  // namespace tagtool
