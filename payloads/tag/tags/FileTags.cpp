#include "FileTags.h"

#include "Id3v2Check.h"
#include "Id3v2Fields.h"
#include "Id3v2Frames.h"
#include "Mp3Audio.h"
#include "TrailingTags.h"

#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace tagtool {
namespace {

std::wstring ToWide(const TagLib::String& s) { return s.toWString(); }

}  // namespace

void OverlayFields(TagLib::PropertyMap& merged, const TagLib::PropertyMap& layer) {
  for (TagLib::PropertyMap::ConstIterator it = layer.begin(); it != layer.end(); ++it) {
    TagLib::StringList values;
    for (TagLib::StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      if (!v->isEmpty()) values.append(*v);
    if (!values.isEmpty()) merged.replace(it->first, values);
  }
}

void ResolveLegacyText(TagLayer& layer) {
  std::vector<TagLib::String*> descriptions;
  for (Picture& picture : layer.pictures) descriptions.push_back(&picture.description);
  ResolveLegacyText(layer.fields, descriptions, false);
}

TagLib::String SniffMimeType(const TagLib::ByteVector& data) {
  if (data.startsWith(TagLib::ByteVector("\xFF\xD8\xFF", 3))) return "image/jpeg";
  if (data.startsWith(TagLib::ByteVector("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (data.startsWith("GIF8")) return "image/gif";
  if (data.startsWith("BM")) return "image/bmp";
  return TagLib::String();
}

namespace {

void Overlay(FileTags& tags, TagLayer& layer) {
  OverlayFields(tags.fields, layer.fields);
  tags.notCarried.insert(tags.notCarried.end(), layer.notCarried.begin(), layer.notCarried.end());
}

// Players read the first ID3v2 tag only, and TagLib too (it takes a second one for padding of
// the first): the frames of a second tag before the audio, left by a tagger that put a new tag
// in front of the old, would vanish.
bool CheckSingleId3v2(TagLib::MPEG::File& mpeg, std::wstring& error) {
  mpeg.seek(0);
  const TagLib::ByteVector header = mpeg.readBlock(10);
  const std::size_t size =
      id3v2::TagSizeFromHeader(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  if (size == 0) return true;
  mpeg.seek(static_cast<long>(size));
  if (!mpeg.readBlock(3).startsWith("ID3")) return true;
  error = L"a second ID3v2 tag follows its first one, and only the first is read; its content would be lost, "
          L"so the file is not taken as a source";
  return false;
}

bool ReadMpegTags(TagLib::MPEG::File& mpeg, FileTags& tags, std::wstring& error) {
  TagLib::ID3v2::Tag* v2 = mpeg.ID3v2Tag();
  // TagLib may read a valid ID3v2 tag only in part: a field it missed must not vanish unnoticed.
  if (!CheckId3v2ReadWhole(mpeg, v2, error) || !CheckSingleId3v2(mpeg, error)) return false;
  TagLayer id3v1, ape, lyrics3, id3v2;
  if (!ReadTrailingTags(mpeg, ape, lyrics3, error)) return false;
  if (TagLib::ID3v1::Tag* v1 = mpeg.ID3v1Tag()) {
    OverlayFields(id3v1.fields, v1->properties());
    ResolveLegacyText(id3v1.fields, {}, true);
  }
  if (v2 && !ReadId3v2Layer(*v2, id3v2, error)) return false;
  Overlay(tags, id3v1);
  Overlay(tags, lyrics3);
  Overlay(tags, ape);
  Overlay(tags, id3v2);
  // The same cover often sits in both tags: it is carried once.
  tags.pictures = id3v2.pictures;
  for (const Picture& picture : ape.pictures)
    if (std::none_of(tags.pictures.begin(), tags.pictures.end(),
                     [&](const Picture& known) { return known.data == picture.data; }))
      tags.pictures.push_back(picture);
  return true;
}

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

// The bytes of a file TagLib has open, for the stream parsers.
class TagLibSource : public toolsupport::ByteSource {
 public:
  explicit TagLibSource(TagLib::File& file) : file_(file), size_(static_cast<uint64_t>(file.length())) {}
  uint64_t Size() const override { return size_; }
  long long ReadAt(uint64_t offset, void* data, size_t size) override {
    file_.seek(static_cast<long>(offset));
    const TagLib::ByteVector bytes = file_.readBlock(static_cast<unsigned long>(size));
    std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<long long>(bytes.size());
  }

 private:
  TagLib::File& file_;
  uint64_t size_;
};

std::wstring FormatName(TagLib::File* file) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    const TagLib::MPEG::Properties* audio = mpeg->audioProperties();
    const int layer = audio ? audio->layer() : 3;
    if (layer == 0) return L"MPEG audio";  // frames TagLib does not find (see TakeTags)
    return layer == 3 ? L"MP3" : L"MPEG layer " + std::to_wstring(layer);
  }
  return L"Ogg Vorbis";
}

// The length through the format's own class: TagLib::AudioProperties::lengthInMilliseconds()
// would ask (and link) every format TagLib has.
int LengthInMilliseconds(const TagLib::AudioProperties& audio) {
  if (auto* mpeg = dynamic_cast<const TagLib::MPEG::Properties*>(&audio)) return mpeg->lengthInMilliseconds();
  if (auto* vorbis = dynamic_cast<const TagLib::Vorbis::Properties*>(&audio)) return vorbis->lengthInMilliseconds();
  return 0;
}

std::wstring Summarize(TagLib::File* file) {
  std::wstring text = FormatName(file);
  const TagLib::AudioProperties* audio = file->audioProperties();
  if (!audio) return text;
  const int seconds = LengthInMilliseconds(*audio) / 1000;
  wchar_t line[160];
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
  tags.notCarried.clear();
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // TagLib accepts any file as MPEG; only real audio frames make it an MP3. TagLib 1.13 finds
    // no layer I frame without a checksum (it takes FF FF for no header), no free-format frame
    // and no layer I frame whose size it rounds wrongly: for those the frame walker decides.
    TagLibSource bytes(*mpeg);
    if (mpeg->firstFrameOffset() < 0 && !HoldsMpegAudio(bytes)) {
      error = L"no MP3 or Ogg Vorbis audio found in it (another format, or a damaged file)";
      return false;
    }
    if (!ReadMpegTags(*mpeg, tags, error)) return false;
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    // Through the comment itself: TagLib::File::properties() would ask (and link) every format.
    if (TagLib::Ogg::XiphComment* xiph = vorbis->tag()) {
      OverlayFields(tags.fields, xiph->properties());
      AddPictures(xiph->pictureList(), tags);
    }
  }
  tags.fields.unsupportedData().clear();
  tags.format = Summarize(file);
  if (const TagLib::AudioProperties* audio = file->audioProperties()) {
    tags.lengthMs = LengthInMilliseconds(*audio);
    tags.sampleRate = audio->sampleRate();
    tags.channels = audio->channels();
  }
  return true;
}

bool ReadOggVorbis(TagLib::IOStream& stream, FileTags& tags, std::wstring& error, const wchar_t* invalid) {
  TagLib::Ogg::Vorbis::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) {
    error = invalid;
    return false;
  }
  return TakeTags(&file, tags, error);
}

// An Ogg stream whose first page holds a Vorbis header; an MP3 never starts with "OggS".
bool StartsAsOggVorbis(TagLib::IOStream& stream) {
  stream.seek(0);
  const bool ogg = stream.readBlock(4) == TagLib::ByteVector("OggS", 4);
  return ogg && TagLib::Ogg::Vorbis::File::isSupported(&stream);
}

}  // namespace

bool ReadStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error) {
  // Only the two formats the conversion meets are read, told apart by content, not by name:
  // TagLib's registry of every format would double the program for files it never sees.
  if (StartsAsOggVorbis(stream))
    return ReadOggVorbis(stream, tags, error, L"a damaged Ogg Vorbis file: its tags cannot be read");
  TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), true, TagLib::AudioProperties::Average);
  if (!mpeg.isValid()) {
    error = L"not an audio file whose tags can be read (unknown or damaged format)";
    return false;
  }
  return TakeTags(&mpeg, tags, error);
}

bool ReadOggVorbisStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error) {
  return ReadOggVorbis(stream, tags, error,
                       L"not an Ogg Vorbis file (or a damaged one); tags can be written only into Ogg Vorbis files");
}

std::vector<std::wstring> CopyToVorbisComment(const FileTags& source, TagLib::Ogg::XiphComment& comment) {
  std::vector<std::wstring> notes;
  TagLib::StringList comments;  // of fields without a name that a Vorbis comment can hold
  for (auto it = source.fields.begin(); it != source.fields.end(); ++it) {
    if (!TagLib::Ogg::XiphComment::checkKey(it->first)) {
      notes.push_back(it->first.isEmpty()
                          ? L"a field without a name (a TXXX frame without a description) is carried in COMMENT"
                          : L"the field \"" + it->first.toWString() +
                                L"\" has a name a Vorbis comment cannot hold; carried in COMMENT as \"" +
                                it->first.toWString() + L": ...\"");
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        comments.append(it->first.isEmpty() ? *v : it->first + ": " + *v);
      continue;
    }
    comment.removeFields(it->first.upper());
    for (auto v = it->second.begin(); v != it->second.end(); ++v) comment.addField(it->first.upper(), *v, false);
  }
  if (!comments.isEmpty()) {
    if (!source.fields.contains("COMMENT")) comment.removeFields("COMMENT");
    for (auto v = comments.begin(); v != comments.end(); ++v) comment.addField("COMMENT", *v, false);
  }
  for (const std::wstring& frame : source.notCarried)
    notes.push_back(L"not carried into the Ogg file: " + frame);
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
  return notes;
}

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
