#include "FileTags.h"

#include "Id3v2Check.h"
#include "Id3v2Fields.h"
#include "Id3v2Frames.h"
#include "Id3v2UserText.h"
#include "Mp3Audio.h"
#include "TrailingTags.h"
#include "VorbisCommentPacket.h"
#include "VorbisNames.h"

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
#include <memory>

namespace tagtool {
namespace {

std::wstring ToWide(const TagLib::String& s) { return s.toWString(); }

}  // namespace

void OverlayFields(TagLib::PropertyMap& merged, const TagLib::PropertyMap& layer) {
  for (TagLib::PropertyMap::ConstIterator it = layer.begin(); it != layer.end(); ++it) {
    TagLib::StringList values;
    for (TagLib::StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      if (!v->isEmpty()) values.append(*v);
    if (!values.isEmpty())
      merged.replace(it->first, values);
    else if (!it->second.isEmpty() && !merged.contains(it->first))
      merged.insert(it->first, TagLib::StringList(TagLib::String()));  // a field without a value
  }
}

void ResolveLegacyText(TagLayer& layer) {
  std::vector<TagLib::String*> descriptions;
  for (Picture& picture : layer.pictures) descriptions.push_back(&picture.description);
  ResolveLegacyText(layer.fields, descriptions, false, &layer.doubts);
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
  tags.doubts.insert(tags.doubts.end(), layer.doubts.begin(), layer.doubts.end());
}

// A doubtful reading matters only where its text reaches the Ogg: an ID3v1 title that the ID3v2
// tag replaces is no one's concern.
void KeepCarriedDoubts(FileTags& tags) {
  const auto carried = [&](const std::wstring& text) {
    for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it) {
      if (it->first.toWString() == text) return true;
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        if (v->toWString() == text) return true;
    }
    for (const Picture& picture : tags.pictures)
      if (picture.description.toWString() == text) return true;
    return false;
  };
  std::vector<legacy::Doubt> kept;
  for (legacy::Doubt& doubt : tags.doubts)
    if (std::any_of(doubt.takenTexts.begin(), doubt.takenTexts.end(), carried)) kept.push_back(std::move(doubt));
  tags.doubts.swap(kept);
}

// Where the next tag begins after one that ended at at: past zero fill, when an "ID3" follows it
// (as NextId3v2 in Mp3Audio.h finds it for the frame walk); else at.
long PastZeroFill(TagLib::File& file, long at) {
  long next = at;
  for (bool zeros = true; zeros;) {
    file.seek(next);
    const TagLib::ByteVector block = file.readBlock(4096);
    if (block.isEmpty()) return at;
    unsigned int i = 0;
    while (i < block.size() && block[i] == 0) ++i;
    next += static_cast<long>(i);
    zeros = i == block.size();
  }
  file.seek(next);
  return next > at && file.readBlock(3) == "ID3" ? next : at;
}

// The ID3v2 tag at offset as stored, or nothing.
TagLib::ByteVector Id3v2Bytes(TagLib::File& file, long offset) {
  file.seek(offset);
  TagLib::ByteVector bytes = file.readBlock(10);
  const std::size_t size =
      id3v2::TagSizeFromHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (size == 0) return TagLib::ByteVector();
  bytes.append(file.readBlock(static_cast<unsigned long>(size - 10)));
  return bytes;
}

// The ID3v2 tags one after another at the start of the file (a tagger that put a new tag in
// front of the old one leaves two, sometimes with zero fill between), by their offsets; after
// them, where the audio starts.
std::vector<long> LeadingId3v2(TagLib::File& file, long& audioStart) {
  std::vector<long> offsets;
  audioStart = 0;
  for (;;) {
    audioStart = PastZeroFill(file, audioStart);
    file.seek(audioStart);
    const TagLib::ByteVector header = file.readBlock(10);
    const std::size_t size =
        id3v2::TagSizeFromHeader(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    if (size == 0) break;
    offsets.push_back(audioStart);
    audioStart += static_cast<long>(size);
    if (audioStart >= file.length()) break;  // a tag cut short by the file's end is the last
  }
  return offsets;
}

// A later tag's picture is carried unless an earlier tag has the same one, or one of its kind
// (the same type and description, which ID3v2 holds once): the first tag wins.
void AddLaterPictures(const TagLayer& layer, long offset, FileTags& tags) {
  for (const Picture& picture : layer.pictures) {
    bool same = false, rival = false;
    for (const Picture& known : tags.pictures) {
      same = same || known.data == picture.data;
      rival = rival || (known.type == picture.type && known.description == picture.description);
    }
    if (same) continue;
    if (!rival) {
      tags.pictures.push_back(picture);
      continue;
    }
    tags.notCarried.push_back({L"a picture (" + DescribePicture(picture) + L") of the ID3v2 tag at byte " +
                                   std::to_wstring(offset) + L", where an earlier tag has another of its kind",
                               L"картинка (" + DescribePicture(picture) + L") тега ID3v2 с байта " +
                                   std::to_wstring(offset) + L": в более раннем теге уже есть такая же по роли"});
  }
}

bool ReadMpegTags(TagLib::MPEG::File& mpeg, FileTags& tags, Wording& error) {
  long audioStart = 0;
  std::vector<long> offsets = LeadingId3v2(mpeg, audioStart);
  TagLayer id3v1, ape, lyrics3;
  std::vector<long> appended;
  if (!ReadTrailingTags(mpeg, audioStart, ape, lyrics3, appended, error)) return false;
  offsets.insert(offsets.end(), appended.begin(), appended.end());
  // Each ID3v2 tag is read whole, or the file is refused: TagLib may read a valid tag only in
  // part, and a field it missed must not vanish unnoticed.
  std::vector<TagLayer> id3v2(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::unique_ptr<TagLib::ID3v2::Tag> own;
    const TagLib::ID3v2::Tag* tag = offsets[i] == 0 ? mpeg.ID3v2Tag() : nullptr;
    if (!tag) {
      own.reset(new TagLib::ID3v2::Tag(&mpeg, offsets[i], TagLib::ID3v2::FrameFactory::instance()));
      tag = own.get();
    }
    if (!CheckId3v2ReadWhole(mpeg, offsets[i], tag, error) ||
        !ReadId3v2Layer(*tag, UserTextsWithoutDescription(Id3v2Bytes(mpeg, offsets[i])), id3v2[i], error))
      return false;
  }
  SplitCounts(ape.fields);
  if (TagLib::ID3v1::Tag* v1 = mpeg.hasID3v1Tag() ? mpeg.ID3v1Tag() : nullptr) {
    OverlayFields(id3v1.fields, v1->properties());
    // The year as written: TagLib's number leaves out "0000" and makes "0095" 95.
    id3v1.fields.erase("DATE");
    mpeg.seek(mpeg.length() - 128 + 93);
    TagLib::ByteVector year = mpeg.readBlock(4);
    if (year.find('\0') >= 0) year.resize(static_cast<unsigned>(year.find('\0')));
    const TagLib::String written = MarkLegacy(year).stripWhiteSpace();
    if (!written.isEmpty()) id3v1.fields.insert("DATE", TagLib::StringList(written));
    ResolveLegacyText(id3v1.fields, {}, true, &id3v1.doubts);
  }
  Overlay(tags, id3v1);
  Overlay(tags, lyrics3);
  Overlay(tags, ape);
  for (std::size_t i = id3v2.size(); i-- > 0;) Overlay(tags, id3v2[i]);
  // The same cover often sits in several tags: it is carried once.
  for (std::size_t i = 0; i < id3v2.size(); ++i) {
    if (i == 0) tags.pictures = id3v2[i].pictures;
    else AddLaterPictures(id3v2[i], offsets[i], tags);
  }
  for (const Picture& picture : ape.pictures)
    if (std::none_of(tags.pictures.begin(), tags.pictures.end(),
                     [&](const Picture& known) { return known.data == picture.data; }))
      tags.pictures.push_back(picture);
  KeepCarriedDoubts(tags);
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

bool TakeTags(TagLib::File* file, FileTags& tags, Wording& error) {
  tags.fields.clear();
  tags.pictures.clear();
  tags.notCarried.clear();
  tags.doubts.clear();
  tags.refusedRu.clear();
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // TagLib accepts any file as MPEG; only real audio frames make it an MP3. TagLib 1.13 finds
    // no layer I frame without a checksum (it takes FF FF for no header), no free-format frame
    // and no layer I frame whose size it rounds wrongly: for those the frame walker decides.
    TagLibSource bytes(*mpeg);
    if (mpeg->firstFrameOffset() < 0 && !HoldsMpegAudio(bytes)) {
      error.en = L"no MP3 or Ogg Vorbis audio found in it (another format, or a damaged file)";
      return false;
    }
    if (!ReadMpegTags(*mpeg, tags, error)) return false;
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    // Through the comment itself: TagLib::File::properties() would ask (and link) every format.
    if (TagLib::Ogg::XiphComment* xiph = vorbis->tag()) {
      OverlayFields(tags.fields, xiph->properties());
      AddPictures(xiph->pictureList(), tags);
    }
    const TagLib::StringList empty = EmptyVorbisFields(*vorbis);
    for (auto it = empty.begin(); it != empty.end(); ++it) tags.fields.insert(*it, TagLib::StringList(TagLib::String()));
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

// What TakeTags said, for the plain interface: English, and Russian beside the tags.
bool Told(bool done, const Wording& why, FileTags& tags, std::wstring& error) {
  if (!done) {
    error = why.en;
    tags.refusedRu = why.ru;
  }
  return done;
}

bool ReadOggVorbis(TagLib::IOStream& stream, FileTags& tags, std::wstring& error, const wchar_t* invalid) {
  TagLib::Ogg::Vorbis::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) {
    error = invalid;
    return false;
  }
  Wording why;
  return Told(TakeTags(&file, tags, why), why, tags, error);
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
  Wording why;
  return Told(TakeTags(&mpeg, tags, why), why, tags, error);
}

bool ReadOggVorbisStreamTags(TagLib::IOStream& stream, FileTags& tags, std::wstring& error) {
  return ReadOggVorbis(stream, tags, error,
                       L"not an Ogg Vorbis file (or a damaged one); tags can be written only into Ogg Vorbis files");
}

namespace {

// Where a field goes whose name a Vorbis comment cannot hold (a TXXX description in Cyrillic,
// say): a comment or lyrics with such a description into COMMENT or LYRICS, any other into
// COMMENT, the description or name before the value.
TagLib::String MovedInto(const TagLib::String& name, TagLib::String& label) {
  for (const char* field : {"COMMENT", "LYRICS"}) {
    const TagLib::String prefix = TagLib::String(field) + ":";
    if (name.startsWith(prefix)) {
      label = name.substr(prefix.size());
      return field;
    }
  }
  label = name;
  return "COMMENT";
}

}  // namespace

std::vector<std::wstring> CopyToVorbisComment(const FileTags& source, TagLib::Ogg::XiphComment& comment,
                                              TagLib::StringList& empty) {
  std::vector<std::wstring> notes;
  TagLib::PropertyMap moved;  // fields whose names a Vorbis comment cannot hold, by where they go
  for (auto it = source.fields.begin(); it != source.fields.end(); ++it) {
    if (!TagLib::Ogg::XiphComment::checkKey(it->first)) {
      TagLib::String label;
      const TagLib::String into = MovedInto(it->first, label);
      notes.push_back(it->first.isEmpty()
                          ? L"a field without a name (a TXXX frame without a description) is carried in COMMENT"
                          : L"the field \"" + it->first.toWString() + L"\" has a name a Vorbis comment cannot hold; "
                                L"carried in " + into.toWString() + L" as \"" + label.toWString() + L": ...\"");
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        moved[into].append(label.isEmpty() ? *v : v->isEmpty() ? label + ":" : label + ": " + *v);
      continue;
    }
    const TagLib::String name = it->first.upper();
    comment.removeFields(name);
    for (auto e = empty.find(name); e != empty.end(); e = empty.find(name)) empty.erase(e);
    if (it->second.size() == 1 && it->second.front().isEmpty()) empty.append(name);
    for (auto v = it->second.begin(); v != it->second.end(); ++v) comment.addField(name, *v, false);
  }
  for (auto it = moved.begin(); it != moved.end(); ++it) {
    if (!source.fields.contains(it->first)) comment.removeFields(it->first);
    for (auto e = empty.find(it->first); e != empty.end(); e = empty.find(it->first)) empty.erase(e);
    for (auto v = it->second.begin(); v != it->second.end(); ++v) comment.addField(it->first, *v, false);
  }
  for (const Wording& frame : source.notCarried)
    notes.push_back(L"not carried into the Ogg file: " + frame.en);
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

FileTags VorbisCommentTags(TagLib::Ogg::XiphComment& comment, const TagLib::StringList& empty) {
  FileTags tags;
  OverlayFields(tags.fields, comment.properties());
  for (auto it = empty.begin(); it != empty.end(); ++it)
    if (!tags.fields.contains(*it)) tags.fields.insert(*it, TagLib::StringList(TagLib::String()));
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
