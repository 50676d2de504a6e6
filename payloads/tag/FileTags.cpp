/*
 * Turns an open TagLib stream into a FileTags value and puts such a value into a Vorbis comment.
 * Both stream readers let TagLib parse the stream, refuse what is not valid, and pass the file to
 * TakeTags, which empties the fields and pictures and then chooses a path by the file's class. An
 * MPEG file has its kinds of tag merged in ReadMpegTags, while another format goes through
 * TagLib's own property map. Text passes through OverlayFields on both paths, so empty values are
 * dropped.
 */
#include "FileTags.h"

#include "Id3v2Check.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <cwchar>

namespace tagtool {
namespace {

std::wstring ToWide(const TagLib::String& s) { return s.toWString(); }

}  // namespace

// The whole value list is replaced, not extended, so the layer applied last wins. With ARTIST =
// [A] in merged, a layer holding ["", B, C] leaves [B, C], while one holding only [""] leaves [A].
void OverlayFields(TagLib::PropertyMap& merged, const TagLib::PropertyMap& layer) {
  for (TagLib::PropertyMap::ConstIterator it = layer.begin(); it != layer.end(); ++it) {
    TagLib::StringList values;
    for (TagLib::StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      if (!v->isEmpty()) values.append(*v);
    if (!values.isEmpty()) merged.replace(it->first, values);
  }
}

namespace {

// Taggers sometimes leave the MIME type of a picture empty; players need it.
TagLib::String SniffMimeType(const TagLib::ByteVector& data) {
  if (data.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3))) return "image/jpeg";
  if (data.startsWith(TagLib::ByteVector("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (data.startsWith("GIF8")) return "image/gif";
  if (data.startsWith("BM")) return "image/bmp";
  // No signature matched. The type stays empty, which DescribePicture shows as "unknown type".
  return TagLib::String();
}

bool ReadMpegTags(TagLib::MPEG::File& mpeg, FileTags& tags, std::wstring& error) {
  TagLib::ID3v2::Tag* v2 = mpeg.ID3v2Tag();
  // TagLib may read a valid ID3v2 tag only in part: a field it missed must not vanish unnoticed.
  if (!CheckId3v2ReadWhole(mpeg, v2, error)) return false;
  // Lowest priority first, as each overlay replaces what an earlier one set. A title that ID3v1
  // cut to 30 characters gives way to the full one in APE or ID3v2, while a field found only in
  // ID3v1 survives.
  if (TagLib::ID3v1::Tag* v1 = mpeg.ID3v1Tag()) OverlayFields(tags.fields, v1->properties());
  if (TagLib::APE::Tag* ape = mpeg.APETag()) OverlayFields(tags.fields, ape->properties());
  // Pictures are taken from APIC frames alone, so without an ID3v2 tag the read succeeds with an
  // empty picture list.
  if (!v2) return true;
  OverlayFields(tags.fields, v2->properties());

  const TagLib::ID3v2::FrameList& frames = v2->frameList("APIC");
  for (TagLib::ID3v2::FrameList::ConstIterator it = frames.begin(); it != frames.end(); ++it) {
    const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(*it);
    // TagLib can keep a frame it could not decode under the APIC id as another class, and the cast
    // then gives null.
    if (!apic || apic->picture().isEmpty()) continue;
    Picture picture;
    picture.type = static_cast<int>(apic->type());
    picture.mimeType = apic->mimeType();
    if (picture.mimeType.isEmpty()) picture.mimeType = SniffMimeType(apic->picture());
    picture.description = apic->description();
    picture.data = apic->picture();
    tags.pictures.push_back(picture);
  }
  return true;
}

// Copies each picture out, as the listed objects belong to the TagLib file or comment and go away
// with it.
void AddPictures(const TagLib::List<TagLib::FLAC::Picture*>& list, FileTags& tags) {
  for (TagLib::List<TagLib::FLAC::Picture*>::ConstIterator it = list.begin(); it != list.end(); ++it) {
    Picture picture;
    picture.type = static_cast<int>((*it)->type());
    picture.mimeType = (*it)->mimeType();
    picture.description = (*it)->description();
    picture.data = (*it)->data();
    tags.pictures.push_back(picture);
  }
}

std::wstring FormatName(TagLib::File* file) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    const TagLib::MPEG::Properties* audio = mpeg->audioProperties();
    const int layer = audio ? audio->layer() : 3;
    return layer == 3 ? L"MP3" : L"MPEG layer " + std::to_wstring(layer);
  }
  if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) return L"Ogg Vorbis";
  if (dynamic_cast<TagLib::Ogg::Opus::File*>(file)) return L"Ogg Opus";
  if (dynamic_cast<TagLib::FLAC::File*>(file)) return L"FLAC";
  return L"Audio";
}

std::wstring Summarize(TagLib::File* file) {
  std::wstring text = FormatName(file);
  const TagLib::AudioProperties* audio = file->audioProperties();
  if (!audio) return text;
  // 185 seconds print as 3:05. Minutes are not folded into hours, so 3725 seconds print as 62:05.
  const int seconds = audio->lengthInSeconds();
  wchar_t line[160];
  // %ls means a wide string in every C library, whereas plain %s differs between them in wide
  // formats. Five ints and the fixed text stay well below 160 characters.
  swprintf(line, sizeof line / sizeof line[0], L", %d:%02d, %d Hz, %d channel%ls, %d kb/s",
           seconds / 60, seconds % 60, audio->sampleRate(), audio->channels(),
           audio->channels() == 1 ? L"" : L"s", audio->bitrate());
  return text + line;
}

}  // namespace

namespace {

bool TakeTags(TagLib::File* file, FileTags& tags, std::wstring& error) {
  tags.fields.clear();
  tags.pictures.clear();
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // TagLib accepts any file as MPEG; only real audio frames make it an MP3.
    if (mpeg->firstFrameOffset() < 0) {
      error = L"no MPEG audio found in it (not an MP3 file, or a damaged one)";
      return false;
    }
    if (!ReadMpegTags(*mpeg, tags, error)) return false;
  } else {
    OverlayFields(tags.fields, file->properties());
    // A FLAC file can keep pictures in metadata blocks outside its comment, so it is asked
    // directly. For Ogg Vorbis and Opus the tag itself is the comment that holds them. A file with
    // another class of tag gives text fields only.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
      AddPictures(flac->pictureList(), tags);
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
      AddPictures(xiph->pictureList(), tags);
  }
  tags.fields.unsupportedData().clear();
  tags.format = Summarize(file);
  // Without audio properties these three keep the values they came in with, zero in a fresh
  // FileTags.
  if (const TagLib::AudioProperties* audio = file->audioProperties()) {
    tags.lengthMs = audio->lengthInMilliseconds();
    tags.sampleRate = audio->sampleRate();
    tags.channels = audio->channels();
  }
  return true;
}

}  // namespace

bool ReadStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error) {
  // The file object ends with this function, so TakeTags has to copy out all that is needed. The
  // stream remains the caller's.
  TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.file()->isValid()) {
    error = L"not an audio file whose tags can be read (unknown or damaged format)";
    return false;
  }
  return TakeTags(ref.file(), tags, error);
}

bool ReadOggVorbisStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error) {
  // Using this class directly bypasses format detection, so the stream's name plays no part.
  TagLib::Ogg::Vorbis::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) {
    error = L"not an Ogg Vorbis file (or a damaged one); tags can be written only into Ogg Vorbis files";
    return false;
  }
  return TakeTags(&file, tags, error);
}

std::vector<std::wstring> CopyToVorbisComment(const FileTags& source, TagLib::Ogg::XiphComment& comment) {
  std::vector<std::wstring> skipped;
  for (auto it = source.fields.begin(); it != source.fields.end(); ++it) {
    // A Vorbis field name is limited to printable ASCII without "=", as that sign separates name
    // from value.
    if (!TagLib::Ogg::XiphComment::checkKey(it->first)) {
      skipped.push_back(it->first.toWString());
      continue;
    }
    // The old values go once, before the loop, and false makes addField append. If it replaced
    // instead, ARTIST = [A, B] would end up as B alone.
    comment.removeFields(it->first.upper());
    for (auto v = it->second.begin(); v != it->second.end(); ++v) comment.addField(it->first.upper(), *v, false);
  }
  if (!source.pictures.empty()) {
    comment.removeAllPictures();
    for (const Picture& picture : source.pictures) {
      auto* flac = new TagLib::FLAC::Picture;  // the comment takes ownership
      flac->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
      flac->setMimeType(picture.mimeType);
      flac->setDescription(picture.description);
      flac->setData(picture.data);
      comment.addPicture(flac);
    }
  }
  return skipped;
}

// Filters through OverlayFields as TakeTags does, so fields and pictures can be compared with
// those read back from a file. The format and audio figures keep their defaults, as a comment has
// no audio.
FileTags VorbisCommentTags(TagLib::Ogg::XiphComment& comment) {
  FileTags tags;
  OverlayFields(tags.fields, comment.properties());
  const TagLib::List<TagLib::FLAC::Picture*> pictures = comment.pictureList();
  for (auto it = pictures.begin(); it != pictures.end(); ++it)
    tags.pictures.push_back(
        Picture{static_cast<int>((*it)->type()), (*it)->mimeType(), (*it)->description(), (*it)->data()});
  return tags;
}

std::wstring DescribePicture(const Picture& picture) {
  // The position in this list is the type number, so the order must not change: 3 gives "Front
  // Cover" and 20 "Publisher Logo". A number outside the list, such as 21, is shown as "Type 21".
  static const wchar_t* const kTypes[] = {
      L"Other", L"File Icon", L"Other File Icon", L"Front Cover", L"Back Cover", L"Leaflet Page",
      L"Media", L"Lead Artist", L"Artist", L"Conductor", L"Band", L"Composer", L"Lyricist",
      L"Recording Location", L"During Recording", L"During Performance", L"Movie Screen Capture",
      L"Coloured Fish", L"Illustration", L"Band Logo", L"Publisher Logo"};
  const int count = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
  std::wstring text = picture.type >= 0 && picture.type < count
                          ? kTypes[picture.type]
                          : L"Type " + std::to_wstring(picture.type);
  text += L", " + (picture.mimeType.isEmpty() ? std::wstring(L"unknown type") : ToWide(picture.mimeType));
  text += L", " + std::to_wstring(picture.data.size()) + L" bytes";
  if (!picture.description.isEmpty()) text += L", \"" + ToWide(picture.description) + L"\"";
  return text;
}

}  // namespace tagtool
