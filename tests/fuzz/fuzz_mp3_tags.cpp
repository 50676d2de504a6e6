// libFuzzer target: tag.exe's reading of a source's tags (for an MP3 its ID3v2, APEv2 and ID3v1
// tags merged field by field, the check that TagLib read the ID3v2 tag whole, the pictures) over
// TagLib built with the sanitizers, and the copy of what it read into a Vorbis comment. Every
// field that a Vorbis comment can carry must arrive there with all its values, and every picture
// whole.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silent silent;
  TagLib::setDebugListener(&silent);
  TagLib::ByteVectorStream stream(TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
  tagtool::FileTags tags;
  std::wstring error;
  if (!tagtool::ReadStreamTags(stream, tags, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  TagLib::Ogg::XiphComment comment;
  tagtool::CopyToVorbisComment(tags, comment);
  const tagtool::FileTags copied = tagtool::VorbisCommentTags(comment);
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it) {
    if (!TagLib::Ogg::XiphComment::checkKey(it->first)) continue;
    if (!copied.fields.contains(it->first.upper()) || !(copied.fields[it->first.upper()] == it->second)) std::abort();
  }
  if (!tags.pictures.empty() && !(copied.pictures == tags.pictures)) std::abort();
  (void)tagtool::DescribePicture(tagtool::Picture());
  for (const tagtool::Picture& picture : tags.pictures) (void)tagtool::DescribePicture(picture);
  return 0;
}
