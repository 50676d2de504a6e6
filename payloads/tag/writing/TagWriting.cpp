#include "TagWriting.h"

#include "VorbisCommentPacket.h"

#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>

namespace tagtool {

using toolsupport::ConsoleText;

namespace {

// Tag values may hold line breaks and control characters; a listing must stay one value per
// line and must not let a value play tricks on the console.
std::wstring Printable(const std::wstring& value, const std::wstring& lineBreak) {
  std::wstring text;
  text.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const wchar_t c = value[i];
    if (c == L'\r' || c == L'\n') {
      if (c == L'\r' && i + 1 < value.size() && value[i + 1] == L'\n') ++i;
      text += lineBreak;
    } else if ((c < 0x20 && c != L'\t') || c == 0x7F) {
      text += L'?';
    } else {
      text += c;
    }
  }
  return text;
}

// What the copy and the -t fields make of the Vorbis comment. Returns the names of source fields
// that a Vorbis comment cannot carry.
// empty: the comment's fields without a value (VorbisCommentPacket.h).
std::vector<std::wstring> ApplyTags(TagLib::Ogg::XiphComment& comment, TagLib::StringList& empty,
                                    const Options& options, const FileTags* source) {
  std::vector<std::wstring> skipped;
  if (source) skipped = CopyToVorbisComment(*source, comment, empty);
  for (const auto& set : options.sets) {
    const TagLib::String field(set.first);
    comment.removeFields(field);
    for (auto e = empty.find(field.upper()); e != empty.end(); e = empty.find(field.upper())) empty.erase(e);
    for (const std::wstring& value : set.second) comment.addField(field, TagLib::String(value), false);
  }
  return skipped;
}

bool SameAudio(const FileTags& a, const FileTags& b) {
  return a.lengthMs == b.lengthMs && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

}  // namespace

bool MakeTaggedCopy(const std::wstring& from, const std::wstring& target, const FileTags& before,
                    const Options& options, const FileTags* source, const SourceAudio* sourceAudio,
                    WorkingCopy& copy, FileTags& result, std::vector<std::wstring>& skipped, std::wstring& error) {
  if (!copy.Create(from, target, error)) return false;

  FileTags expected;
  {
    TagLib::Ogg::Vorbis::File file(copy.path().c_str());
    if (!file.isValid() || file.readOnly()) {
      error = L"cannot open its working copy for writing";
      return false;
    }
    TagLib::Ogg::XiphComment* comment = file.tag();
    TagLib::StringList empty = EmptyVorbisFields(file);
    skipped = ApplyTags(*comment, empty, options, source);
    expected = VorbisCommentTags(*comment, empty);
    if (!SaveVorbisComment(file, empty)) {
      error = L"writing the tags failed (disk full or write error?)";
      return false;
    }
  }

  // Read the finished copy back: only a copy that holds exactly the intended tags and still the
  // same audio goes on.
  std::wstring readError;
  if (!ReadOggVorbisTags(copy.path(), result, readError) || !SameAudio(before, result) ||
      !(expected.fields == result.fields) || !(expected.pictures == result.pictures) ||
      (sourceAudio && !CheckConversion(*sourceAudio, copy.path(), readError))) {
    error = L"the written tags did not read back correctly";
    return false;
  }
  return true;
}

void PrintTags(ConsoleText& out, const Options& options, const std::wstring& name,
               const FileTags& tags, bool first) {
  std::wstring text;
  if (options.simple) {
    // Pictures are no text; --simple lists only what can be written as FIELD=VALUE.
    if (!options.hideNames) text += name + L"\n";
    for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        text += it->first.toWString() + L"=" + Printable(v->toWString(), L"\\n") + L"\n";
    out.Write(text);
    return;
  }

  if (!first) text += L"\n";
  if (!options.hideNames) text += name + L"\n";
  text += L"  " + tags.format + L"\n";
  size_t width = 7;  // "picture"
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
    width = std::max(width, static_cast<size_t>(it->first.size()));
  const std::wstring indent(2 + width + 2, L' ');
  auto line = [&](const std::wstring& label, const std::wstring& value) {
    text += L"  " + label + std::wstring(width + 2 - label.size(), L' ') +
            Printable(value, L"\n" + indent) + L"\n";
  };
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      line(it->first.toWString(), v->toWString());
  for (const Picture& picture : tags.pictures) line(L"picture", tagtool::DescribePicture(picture));
  out.Write(text);
}

void ReportSkipped(ConsoleText& err, const std::wstring& file, const std::vector<std::wstring>& notes) {
  for (const std::wstring& note : notes) err.Write(L"tag: " + file + L": " + note + L"\n");
}

}  // namespace tagtool
