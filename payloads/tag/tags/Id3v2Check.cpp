#include "Id3v2Check.h"

#include "Id3v2Frames.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <memory>
#include <vector>

namespace tagtool {
namespace {

// The ID under which TagLib keeps a frame of the file (it renames older IDs to ID3v2.4 ones: TT2
// and TYER become TIT2 and TDRC), found by letting TagLib make a small frame of that ID. False
// when TagLib drops such frames on purpose: a text frame that comes out as an unknown frame has
// no ID3v2.4 equivalent (TDAT, TIME, TRDA, TSIZ and their ID3v2.2 forms); TagLib folds the date
// and time into the date, and other readers drop them as well when they read ID3v2.4.
bool TranslateId(const std::string& id, int version, TagLib::ByteVector& translated) {
  TagLib::ID3v2::Header tagHeader;
  tagHeader.setMajorVersion(static_cast<unsigned int>(version));
  TagLib::ByteVector frame(id.data(), static_cast<unsigned int>(id.size()));
  if (version >= 3) {
    frame.resize(4, '\0');
    frame.append(TagLib::ByteVector::fromUInt(2));  // 2 is the same synchsafe or not
    frame.append(TagLib::ByteVector(2, '\0'));
  } else {
    frame.append(TagLib::ByteVector::fromUInt(2).mid(1));
  }
  frame.append(TagLib::ByteVector("\0x", 2));
  std::unique_ptr<TagLib::ID3v2::Frame> made(
      TagLib::ID3v2::FrameFactory::instance()->createFrame(frame, &tagHeader));
  if (!made) return false;
  translated = made->frameID();
  return !(translated.startsWith("T") && dynamic_cast<TagLib::ID3v2::UnknownFrame*>(made.get()));
}

int CountNonEmpty(const TagLib::StringList& list) {
  int count = 0;
  for (TagLib::StringList::ConstIterator it = list.begin(); it != list.end(); ++it)
    if (!it->isEmpty()) ++count;
  return count;
}

int Count(const TagLib::String& a, const TagLib::String& b) { return !a.isEmpty() + !b.isEmpty(); }

// What TagLib returned of a frame, counted as Id3v2Frames counts it; -1 for any other frame.
int TextsOf(const TagLib::ID3v2::Frame* frame) {
  using namespace TagLib::ID3v2;
  if (auto* text = dynamic_cast<const TextIdentificationFrame*>(frame))
    return CountNonEmpty(text->fieldList());
  if (auto* comment = dynamic_cast<const CommentsFrame*>(frame))
    return Count(comment->description(), comment->text());
  if (auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame))
    return Count(lyrics->description(), lyrics->text());
  if (auto* userUrl = dynamic_cast<const UserUrlLinkFrame*>(frame))
    return Count(userUrl->description(), userUrl->url());
  if (auto* url = dynamic_cast<const UrlLinkFrame*>(frame)) return !url->url().isEmpty();
  if (auto* picture = dynamic_cast<const AttachedPictureFrame*>(frame))
    return !picture->description().isEmpty();
  return -1;
}

// Which tag of the file: the first, or the one at a byte further on.
std::wstring Where(long offset, bool ru) {
  if (offset == 0) return ru ? L"тега ID3v2 в начале файла" : L"the tag";
  return ru ? L"тега ID3v2 с байта " + std::to_wstring(offset) + L" файла"
            : L"the ID3v2 tag at byte " + std::to_wstring(offset) + L" of the file";
}

std::wstring Describe(const id3v2::WalkedFrame& frame, long offset) {
  return L"the ID3v2 frame " + std::wstring(frame.id.begin(), frame.id.end()) + L" (at byte " +
         std::to_wstring(frame.offset) + L" of " + Where(offset, false) + L")";
}

// What the user can do about a tag that this program cannot read whole.
const wchar_t kRetagRu[] =
    L" Пересохраните теги этого MP3 в редакторе тегов (лучше в ID3v2.4) и запустите quorv_ogg.bat снова";

}  // namespace

bool CheckId3v2ReadWhole(TagLib::File& file, long offset, const TagLib::ID3v2::Tag* tag, Wording& error) {
  file.seek(offset);
  TagLib::ByteVector bytes = file.readBlock(10);
  const std::size_t tagSize = id3v2::TagSizeFromHeader(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (tagSize == 0) return true;
  bytes.append(file.readBlock(static_cast<unsigned long>(tagSize - 10)));
  id3v2::Walk walk;
  if (!id3v2::WalkTag(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), walk))
    return true;

  if (walk.readsTwoWays) {
    error = {(offset ? Where(offset, false) : std::wstring(L"its ID3v2 tag")) +
                 L" is marked unsynchronised, but its data is not, and its frames read differently "
                 L"with and without undoing it (a frame size counts the stored bytes); some of them would be lost, "
                 L"so the file is not taken as a source",
             L"кадры " + Where(offset, true) +
                 L" читаются двояко: тег помечен как преобразованный для совместимости (unsynchronisation), "
                 L"но записан без этого, и часть тегов пропала бы." + kRetagRu};
    return false;
  }
  std::vector<const TagLib::ID3v2::Frame*> unmatched;
  if (tag) unmatched.assign(tag->frameList().begin(), tag->frameList().end());
  for (const id3v2::WalkedFrame& walked : walk.frames) {
    if (walked.encrypted) continue;
    TagLib::ByteVector id;
    if (!TranslateId(walked.id, walk.version, id)) continue;
    const TagLib::ID3v2::Frame* found = nullptr;
    for (auto it = unmatched.begin(); it != unmatched.end(); ++it) {
      if (*it && (*it)->frameID() == id) {
        found = *it;
        *it = nullptr;
        break;
      }
    }
    std::wstring problem, problemRu;
    if (!found) {
      problem = walked.truncated ? L"runs past the end of the tag, and TagLib did not read it"
                                 : L"was not read by TagLib";
      problemRu = L"не читается";
    } else if (walked.fieldFrame) {
      const int texts = TextsOf(found);
      const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(found);
      // A compressed frame whose data would not unpack comes out empty.
      if (walked.compressed && texts <= 0 && !(picture && !picture->picture().isEmpty())) {
        problem = L"is compressed, and its data cannot be unpacked";
        problemRu = L"сжат, но его данные не распаковываются (повреждены)";
      } else if (texts < 0 || texts < walked.texts ||
                 (picture && picture->picture().size() < walked.pictureBytes)) {
        problem = L"was read by TagLib only in part";
        problemRu = L"читается только частично";
      }
    }
    if (!problem.empty()) {
      const std::wstring id(walked.id.begin(), walked.id.end());
      error = {Describe(walked, offset) + L" " + problem +
                   L"; its content would be lost, so the file is not taken as a source",
               L"кадр " + id + L" " + Where(offset, true) + L" (байт " + std::to_wstring(walked.offset) +
                   L" тега) " + problemRu + L", и эти теги пропали бы." + kRetagRu};
      return false;
    }
  }
  return true;
}

}  // namespace tagtool
