// libFuzzer target: tag.exe's reading of a source's tags (for an MP3 its ID3v2, APEv2, Lyrics3v2
// and ID3v1 tags merged field by field, their legacy text decoded, the check that TagLib read the
// ID3v2 tag whole, the pictures) over TagLib built with the sanitizers, and the copy of what it
// read into a Vorbis comment. Every field must arrive there with all its values (under its own
// name, or in COMMENT when a Vorbis comment cannot hold the name; a field without a value among
// the comment's fields without one), every picture whole, and no
// text may keep a mark of undecided legacy text.
#include "FileTags.h"

#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// TagLib's complaints about damaged files are expected here by the thousand.
class Silent : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

bool Undecided(const TagLib::String& text) {
  for (auto it = text.begin(); it != text.end(); ++it)
    if (*it >= 0xF780 && *it <= 0xF7FF) return true;
  return false;
}

// values in order, somewhere in list.
bool Holds(const TagLib::StringList& list, const TagLib::StringList& values) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!list.contains(*it)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silent silent;
  TagLib::setDebugListener(&silent);
  tagtool::KeepLegacyTextUndecided();
  TagLib::ByteVectorStream stream(TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
  tagtool::FileTags tags;
  std::wstring error;
  if (!tagtool::ReadStreamTags(stream, tags, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  TagLib::Ogg::XiphComment comment;
  TagLib::StringList empty;
  tagtool::CopyToVorbisComment(tags, comment, empty);
  const tagtool::FileTags copied = tagtool::VorbisCommentTags(comment, empty);
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it) {
    if (Undecided(it->first)) std::abort();
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      if (Undecided(*v)) std::abort();
    if (!TagLib::Ogg::XiphComment::checkKey(it->first)) {
      // A comment or lyrics with a description goes into COMMENT or LYRICS, anything else into COMMENT.
      const bool lyrics = it->first.startsWith("LYRICS:");
      const TagLib::String label =
          lyrics ? it->first.substr(7) : it->first.startsWith("COMMENT:") ? it->first.substr(8) : it->first;
      TagLib::StringList moved;
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        moved.append(label.isEmpty() ? *v : v->isEmpty() ? label + ":" : label + ": " + *v);
      if (!Holds(copied.fields[lyrics ? "LYRICS" : "COMMENT"], moved)) std::abort();
      continue;
    }
    const TagLib::StringList& arrived = copied.fields[it->first.upper()];
    const bool gathers = it->first.upper() == "COMMENT" || it->first.upper() == "LYRICS";
    if (gathers ? !Holds(arrived, it->second) : !(arrived == it->second)) std::abort();
  }
  if (!tags.pictures.empty() && !(copied.pictures == tags.pictures)) std::abort();
  for (const tagtool::Picture& picture : tags.pictures)
    if (Undecided(picture.description)) std::abort();
  (void)tagtool::DescribePicture(tagtool::Picture());
  for (const tagtool::Picture& picture : tags.pictures) (void)tagtool::DescribePicture(picture);
  return 0;
}
