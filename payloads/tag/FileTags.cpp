#include "FileTags.h"

#include "ConsoleText.h"
#include "Id3v2Check.h"

#include <windows.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>

namespace tagtool {
namespace {

std::wstring ToWide(const TagLib::String& s) { return s.toWString(); }

// 8-bit tag text in the system's ANSI code page. The text ends at the first NUL (ID3v1 pads its
// fixed fields with them). A system whose ANSI code page is UTF-8 cannot decode old 8-bit text
// that way, so text that is no valid UTF-8 is taken as Latin-1 there.
TagLib::String DecodeAnsi(const TagLib::ByteVector& data) {
  int size = data.find('\0');
  if (size < 0) size = static_cast<int>(data.size());
  if (size == 0) return TagLib::String();

  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, data.data(), size, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  if (length <= 0) {
    if (GetACP() == CP_UTF8) return TagLib::String(data.mid(0, size), TagLib::String::Latin1);
    flags = 0;  // a byte the code page leaves undefined; let Windows map it as it shows it
    length = MultiByteToWideChar(CP_ACP, 0, data.data(), size, nullptr, 0);
    if (length <= 0) return TagLib::String(data.mid(0, size), TagLib::String::Latin1);
  }
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, flags, data.data(), size, &text[0], length);
  return TagLib::String(text);
}

class AnsiId3v1Text : public TagLib::ID3v1::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    return DecodeAnsi(data).stripWhiteSpace();
  }

  // tag.exe never writes ID3v1, but the handler is asked for both directions. Text the code page
  // cannot hold renders as nothing, as TagLib's own handler does for non-Latin-1 text.
  TagLib::ByteVector render(const TagLib::String& s) const override {
    const std::wstring text = s.toWString();
    if (text.empty()) return TagLib::ByteVector();
    if (GetACP() == CP_UTF8) return s.isLatin1() ? s.data(TagLib::String::Latin1) : TagLib::ByteVector();
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return TagLib::ByteVector();
    TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), size, nullptr, nullptr);
    return bytes;
  }
};

class AnsiId3v2Text : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return DecodeAnsi(data); }
};

}  // namespace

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
  return TagLib::String();
}

bool ReadMpegTags(TagLib::MPEG::File& mpeg, FileTags& tags, std::wstring& error) {
  TagLib::ID3v2::Tag* v2 = mpeg.ID3v2Tag();
  // TagLib may read a valid ID3v2 tag only in part: a field it missed must not vanish unnoticed.
  if (!CheckId3v2ReadWhole(mpeg, v2, error)) return false;
  if (TagLib::ID3v1::Tag* v1 = mpeg.ID3v1Tag()) OverlayFields(tags.fields, v1->properties());
  if (TagLib::APE::Tag* ape = mpeg.APETag()) OverlayFields(tags.fields, ape->properties());
  if (!v2) return true;
  OverlayFields(tags.fields, v2->properties());

  const TagLib::ID3v2::FrameList& frames = v2->frameList("APIC");
  for (TagLib::ID3v2::FrameList::ConstIterator it = frames.begin(); it != frames.end(); ++it) {
    const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(*it);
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
  const int seconds = audio->lengthInSeconds();
  wchar_t line[160];
  swprintf(line, sizeof line / sizeof line[0], L", %d:%02d, %d Hz, %d channel%ls, %d kb/s",
           seconds / 60, seconds % 60, audio->sampleRate(), audio->channels(),
           audio->channels() == 1 ? L"" : L"s", audio->bitrate());
  return text + line;
}

}  // namespace

void DecodeLegacyTextWithAnsiCodePage() {
  // TagLib keeps the pointers, so the handlers live as long as the program.
  static const AnsiId3v1Text id3v1;
  static const AnsiId3v2Text id3v2;
  TagLib::ID3v1::Tag::setStringHandler(&id3v1);
  TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
}

namespace {

bool CheckIsFile(const std::wstring& path, std::wstring& error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = toolsupport::SystemErrorText(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = L"it is a folder, not a file";
    return false;
  }
  return true;
}

bool CheckOpen(const TagLib::FileStream& stream, std::wstring& error) {
  if (stream.isOpen()) return true;
  error = L"cannot open it: " + toolsupport::SystemErrorText(GetLastError());
  return false;
}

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
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
      AddPictures(flac->pictureList(), tags);
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
      AddPictures(xiph->pictureList(), tags);
  }
  tags.fields.unsupportedData().clear();
  tags.format = Summarize(file);
  if (const TagLib::AudioProperties* audio = file->audioProperties()) {
    tags.lengthMs = audio->lengthInMilliseconds();
    tags.sampleRate = audio->sampleRate();
    tags.channels = audio->channels();
  }
  return true;
}

}  // namespace

bool ReadFileTags(const std::wstring& path, FileTags& tags, std::wstring& error) {
  if (!CheckIsFile(path, error)) return false;
  // Read-only: reading the tags must never be able to change the file.
  TagLib::FileStream stream(path.c_str(), true);
  if (!CheckOpen(stream, error)) return false;
  TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.file()->isValid()) {
    error = L"not an audio file whose tags can be read (unknown or damaged format)";
    return false;
  }
  return TakeTags(ref.file(), tags, error);
}

bool ReadOggVorbisTags(const std::wstring& path, FileTags& tags, std::wstring& error) {
  if (!CheckIsFile(path, error)) return false;
  // Read-only: reading the tags must never be able to change the file.
  TagLib::FileStream stream(path.c_str(), true);
  if (!CheckOpen(stream, error)) return false;
  TagLib::Ogg::Vorbis::File file(&stream, true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.audioProperties()) {
    error = L"not an Ogg Vorbis file (or a damaged one); tags can be written only into Ogg Vorbis files";
    return false;
  }
  return TakeTags(&file, tags, error);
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
