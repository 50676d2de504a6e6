#include "Id3v2Fields.h"

#include "LegacyTagText.h"
#include "VorbisNames.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/podcastframe.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/relativevolumeframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace tagtool {
namespace {

using namespace TagLib::ID3v2;

std::wstring Id(const TagLib::ByteVector& id) { return std::wstring(id.begin(), id.end()); }

// A frame's own text in a message; legacy text decided on its own.
std::wstring Quoted(TagLib::String text) {
  ResolveLegacyText({&text}, false);
  return L"\"" + text.toWString() + L"\"";
}

// Text frames that TagLib's table leaves out, under the names players use; any other is carried
// under its own frame ID, which is a valid field name.
TagLib::String ExtraTextFieldName(const TagLib::ByteVector& id) {
  if (id == "TSST") return "DISCSUBTITLE";
  if (id == "TIPL" || id == "IPLS") return "INVOLVEDPEOPLE";
  if (id == "TMCL") return "MUSICIANCREDITS";
  return TagLib::String(id, TagLib::String::Latin1);
}

std::wstring Milliseconds(unsigned int ms, bool hours) {
  wchar_t text[32];
  if (hours)
    swprintf(text, 32, L"%02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  else  // LRC: [mm:ss.xx]
    swprintf(text, 32, L"[%02u:%02u.%02u]", ms / 60000, ms / 1000 % 60, ms % 1000 / 10);
  return text;
}

// What was read from the frames, before it becomes fields.
struct Collected {
  unsigned int rating = 0;  // POPM's 1-255; 0 for none
  bool counted = false;
  std::uint64_t playCount = 0;
  std::vector<const ChapterFrame*> chapters;
  std::vector<const RelativeVolumeFrame*> volumes;
};

// POPM's 0-255 as the five stars that players show for RATING, by the steps that Windows Media
// Player writes (1, 64, 128, 196, 255 for one to five stars).
int Stars(unsigned int rating) {
  if (rating == 0) return 0;
  if (rating < 32) return 1;
  if (rating < 96) return 2;
  if (rating < 160) return 3;
  if (rating < 224) return 4;
  return 5;
}

// The peak of RVA2 as a fraction of full scale, as readers compute it: the stored bits read as a
// 32-bit fraction.
double Peak(const RelativeVolumeFrame::PeakVolume& peak) {
  const unsigned bits = peak.bitsRepresentingPeak;
  const unsigned bytes = std::min<unsigned>((bits + 7) / 8, std::min<unsigned>(peak.peakVolume.size(), 4));
  if (bits == 0 || bytes == 0) return -1;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(peak.peakVolume[i]);
  const unsigned shift = ((8 - (bits & 7)) & 7) + (4 - bytes) * 8;
  return static_cast<double>(value << shift) / 2147483647.0;
}

void AddPicture(const AttachedPictureFrame& apic, TagLayer& layer) {
  if (apic.picture().isEmpty()) return;
  Picture picture;
  picture.type = static_cast<int>(apic.type());
  picture.mimeType = apic.mimeType();
  if (picture.mimeType.isEmpty()) picture.mimeType = SniffMimeType(apic.picture());
  picture.description = apic.description();
  picture.data = apic.picture();
  layer.pictures.push_back(picture);
}

// Synchronised lyrics as timed text in the LRC form that players show.
bool AddTimedLyrics(const SynchronizedLyricsFrame& sylt, TagLayer& layer, Wording& error) {
  const SynchronizedLyricsFrame::SynchedTextList lines = sylt.synchedText();
  if (lines.isEmpty()) return true;
  if (sylt.timestampFormat() != SynchronizedLyricsFrame::AbsoluteMilliseconds) {
    error = {L"its ID3v2 frame SYLT (synchronised lyrics) is timed in MPEG frames, which cannot be carried over "
             L"as timed text; the file is not taken as a source",
             L"текст песни с разметкой времени (кадр ID3v2 SYLT) размечен по кадрам MPEG, и перенести его в OGG "
             L"с верным временем нельзя. Сохраните этот текст в редакторе тегов с разметкой в миллисекундах (или "
             L"удалите кадр SYLT) и запустите quorv_ogg.bat снова"};
    return false;
  }
  std::wstring text;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    std::wstring line = (sylt.textEncoding() == TagLib::String::Latin1 ? MarkLatin1(it->text) : it->text).toWString();
    line.erase(std::remove(line.begin(), line.end(), L'\r'), line.end());
    std::replace(line.begin(), line.end(), L'\n', L' ');
    if (!text.empty()) text += L"\n";
    text += Milliseconds(it->time, false) + line;
  }
  layer.fields["LYRICS"].append(TagLib::String(text));
  return true;
}

// A frame that is no field of its own: carried through what it adds up to, or named.
bool Collect(const Frame& frame, Collected& collected, TagLayer& layer, Wording& error) {
  const TagLib::ByteVector id = frame.frameID();
  if (auto* apic = dynamic_cast<const AttachedPictureFrame*>(&frame)) {
    AddPicture(*apic, layer);
  } else if (auto* popm = dynamic_cast<const PopularimeterFrame*>(&frame)) {
    const unsigned int rating = static_cast<unsigned int>(popm->rating());
    if (collected.rating == 0) {
      collected.rating = rating;
    } else if (rating != 0 && Stars(rating) != Stars(collected.rating)) {
      layer.notCarried.push_back({L"the ID3v2 frame POPM of " + Quoted(popm->email()) +
                                      L" (a second rating, " + std::to_wstring(Stars(rating)) + L" stars)",
                                  L"кадр ID3v2 POPM от " + Quoted(popm->email()) + L" (вторая оценка, звёзд: " +
                                      std::to_wstring(Stars(rating)) + L")"});
    }
    if (popm->counter() > 0) {
      collected.counted = true;
      collected.playCount = std::max<std::uint64_t>(collected.playCount, popm->counter());
    }
  } else if (id == "PCNT") {
    // A counter of four bytes or more, most significant first; TagLib has no class for it.
    const TagLib::ByteVector data = static_cast<const UnknownFrame&>(frame).data();
    std::uint64_t count = 0;
    bool fits = true;
    for (unsigned i = 0; i < data.size(); ++i) {
      fits = fits && count >> 56 == 0;
      count = (count << 8) | static_cast<unsigned char>(data[i]);
    }
    if (!fits) {
      layer.notCarried.push_back({L"the ID3v2 frame PCNT (a play counter too large to be read)",
                                  L"кадр ID3v2 PCNT (счётчик прослушиваний, слишком большой для чтения)"});
    } else if (!data.isEmpty()) {
      collected.counted = true;
      collected.playCount = std::max(collected.playCount, count);
    }
  } else if (auto* sylt = dynamic_cast<const SynchronizedLyricsFrame*>(&frame)) {
    return AddTimedLyrics(*sylt, layer, error);
  } else if (auto* chapter = dynamic_cast<const ChapterFrame*>(&frame)) {
    collected.chapters.push_back(chapter);
  } else if (auto* toc = dynamic_cast<const TableOfContentsFrame*>(&frame)) {
    // Its order is the chapters' order in time, which the numbers of the fields keep; a title
    // of the table itself has no field.
    for (auto it = toc->embeddedFrameList().begin(); it != toc->embeddedFrameList().end(); ++it)
      layer.notCarried.push_back({L"the frame " + Id((*it)->frameID()) + L" inside the ID3v2 frame CTOC " +
                                      Quoted(TagLib::String(toc->elementID(), TagLib::String::Latin1)),
                                  L"кадр " + Id((*it)->frameID()) + L" внутри кадра ID3v2 CTOC " +
                                      Quoted(TagLib::String(toc->elementID(), TagLib::String::Latin1))});
  } else if (auto* volume = dynamic_cast<const RelativeVolumeFrame*>(&frame)) {
    collected.volumes.push_back(volume);
  } else if (auto* url = dynamic_cast<const UrlLinkFrame*>(&frame)) {
    if (!url->url().isEmpty()) layer.fields[TagLib::String(id, TagLib::String::Latin1)].append(url->url());
  } else if (auto* priv = dynamic_cast<const PrivateFrame*>(&frame)) {
    layer.notCarried.push_back({L"the ID3v2 frame PRIV of " + Quoted(priv->owner()) + L" (" +
                                    std::to_wstring(priv->data().size()) + L" bytes of that program's own data)",
                                L"кадр ID3v2 PRIV программы " + Quoted(priv->owner()) + L" (" +
                                    std::to_wstring(priv->data().size()) + L" байт её собственных данных)"});
  } else if (auto* geob = dynamic_cast<const GeneralEncapsulatedObjectFrame*>(&frame)) {
    layer.notCarried.push_back({L"the ID3v2 frame GEOB " + Quoted(geob->description()) + L" (an embedded file " +
                                    Quoted(geob->fileName()) + L", " + std::to_wstring(geob->object().size()) +
                                    L" bytes)",
                                L"кадр ID3v2 GEOB " + Quoted(geob->description()) + L" (вложенный файл " +
                                    Quoted(geob->fileName()) + L", " + std::to_wstring(geob->object().size()) +
                                    L" байт)"});
  } else if (auto* ufid = dynamic_cast<const UniqueFileIdentifierFrame*>(&frame)) {
    layer.notCarried.push_back({L"the ID3v2 frame UFID of " + Quoted(ufid->owner()) +
                                    L" (another database's identifier of the song)",
                                L"кадр ID3v2 UFID от " + Quoted(ufid->owner()) +
                                    L" (номер песни в базе данных другой программы)"});
  } else {
    layer.notCarried.push_back({L"the ID3v2 frame " + Id(id) + L" (data that only other programs use, or an encrypted frame)",
                                L"кадр ID3v2 " + Id(id) +
                                    L" (данные, которые читают только другие программы, или зашифрованный кадр)"});
  }
  return true;
}

void AddChapters(Collected& collected, TagLayer& layer) {
  std::stable_sort(collected.chapters.begin(), collected.chapters.end(),
                   [](const ChapterFrame* a, const ChapterFrame* b) { return a->startTime() < b->startTime(); });
  for (std::size_t n = 0; n < collected.chapters.size(); ++n) {
    const ChapterFrame& chapter = *collected.chapters[n];
    wchar_t number[16];
    swprintf(number, 16, L"CHAPTER%03u", static_cast<unsigned>(n));
    layer.fields[number].append(TagLib::String(Milliseconds(chapter.startTime(), true)));
    bool named = false;
    for (auto it = chapter.embeddedFrameList().begin(); it != chapter.embeddedFrameList().end(); ++it) {
      auto* title = dynamic_cast<const TextIdentificationFrame*>(*it);
      if (!named && title && (*it)->frameID() == "TIT2") {
        named = true;
        if (!title->toString().isEmpty())
          layer.fields[TagLib::String(number) + "NAME"].append(title->toString());
        continue;
      }
      layer.notCarried.push_back({L"the frame " + Id((*it)->frameID()) + L" inside the ID3v2 chapter " +
                                      Quoted(TagLib::String(chapter.elementID(), TagLib::String::Latin1)),
                                  L"кадр " + Id((*it)->frameID()) + L" внутри главы ID3v2 " +
                                      Quoted(TagLib::String(chapter.elementID(), TagLib::String::Latin1))});
    }
  }
}

void AddReplayGain(const Collected& collected, TagLayer& layer) {
  for (const RelativeVolumeFrame* volume : collected.volumes) {
    const TagLib::String kind = volume->identification().upper();
    const TagLib::List<RelativeVolumeFrame::ChannelType> channels = volume->channels();
    const bool replayGain = (kind == "TRACK" || kind == "ALBUM") && channels.contains(RelativeVolumeFrame::MasterVolume);
    if (!replayGain || channels.size() > 1)
      layer.notCarried.push_back({L"the ID3v2 frame RVA2 " + Quoted(volume->identification()) +
                                      (replayGain ? L" (its adjustments of single channels)"
                                                  : L" (a volume adjustment other than the track's or album's gain)"),
                                  L"кадр ID3v2 RVA2 " + Quoted(volume->identification()) +
                                      (replayGain ? L" (его поправки громкости отдельных каналов)"
                                                  : L" (поправка громкости, но не ReplayGain песни или альбома)")});
    if (!replayGain) continue;
    // A TXXX frame of the same name says it already, to more digits.
    const TagLib::String gain = "REPLAYGAIN_" + kind + "_GAIN";
    const TagLib::String peakName = "REPLAYGAIN_" + kind + "_PEAK";
    wchar_t text[32];
    if (!layer.fields.contains(gain)) {
      swprintf(text, 32, L"%.2f dB", volume->volumeAdjustment(RelativeVolumeFrame::MasterVolume));
      layer.fields[gain].append(TagLib::String(text));
    }
    const double peak = Peak(volume->peakVolume(RelativeVolumeFrame::MasterVolume));
    if (peak >= 0 && !layer.fields.contains(peakName)) {
      swprintf(text, 32, L"%.6f", peak);
      layer.fields[peakName].append(TagLib::String(text));
    }
  }
}

void AddCounts(const Collected& collected, TagLayer& layer) {
  if (collected.rating > 0 && !layer.fields.contains("RATING"))
    layer.fields["RATING"].append(TagLib::String::number(Stars(collected.rating)));
  if (collected.counted && !layer.fields.contains("PLAYCOUNT"))
    layer.fields["PLAYCOUNT"].append(TagLib::String(std::to_wstring(collected.playCount)));
}

// TagLib's fields of a frame, through the frame's own class (Frame::asProperties is not public);
// unsupportedData() names a frame that has none.
TagLib::PropertyMap Properties(const Frame& frame) {
  if (auto* f = dynamic_cast<const UserTextIdentificationFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const TextIdentificationFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const UserUrlLinkFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const UrlLinkFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const CommentsFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const UnsynchronizedLyricsFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const UniqueFileIdentifierFrame*>(&frame)) return f->asProperties();
  if (auto* f = dynamic_cast<const PodcastFrame*>(&frame)) return f->asProperties();
  TagLib::PropertyMap none;
  none.unsupportedData().append(TagLib::String(frame.frameID(), TagLib::String::Latin1));
  return none;
}

// The text of a frame that TagLib keeps as data (ID3v2.3's TDAT and TIME): an encoding byte,
// then the text, which some writers end with a NUL or pad with spaces.
TagLib::String RawText(const Frame* frame) {
  if (!frame) return TagLib::String();
  const TagLib::ByteVector data = static_cast<const UnknownFrame&>(*frame).data();
  if (data.isEmpty()) return TagLib::String();
  const int encoding = static_cast<unsigned char>(data[0]) <= 3 ? data[0] : 0;
  std::wstring text = TagLib::String(data.mid(1), static_cast<TagLib::String::Type>(encoding)).toWString();
  text.resize(std::min(text.size(), text.find(L'\0')));
  return TagLib::String(text).stripWhiteSpace();
}

// The date of an ID3v2.3 (or 2.2) tag from its year, day and time frames. TagLib turned the
// year into TDRC and appended a day and time of exactly four characters each to it already:
// that is taken off again, so that the checks of FoldId3v23Date see what the frames hold.
void FoldDate(TagLib::StringList years, const Frame* dayMonth, const Frame* time, TagLayer& layer) {
  TagLib::String year = years.isEmpty() ? TagLib::String() : years.front();
  if (dayMonth) {
    const TagLib::ByteVector data = static_cast<const UnknownFrame&>(*dayMonth).data();
    const TagLib::String asTagLib =
        data.size() >= 5 ? TagLib::String(data.mid(1), TagLib::String::Type(data[0])) : TagLib::String();
    if (asTagLib.size() == 4 && year.size() >= 10 &&
        year.substr(4, 6) == "-" + asTagLib.substr(2, 2) + "-" + asTagLib.substr(0, 2))
      year = year.substr(0, 4);
  }
  const TagLib::String date = FoldId3v23Date(year, RawText(dayMonth), RawText(time), layer.notCarried);
  if (date.isEmpty()) return;
  if (years.isEmpty())
    years.append(date);
  else
    years[0] = date;
  layer.fields["DATE"].append(years);
}

// The field names of a frame where players read another than TagLib gives.
TagLib::StringList FieldNames(const Frame& frame, const TagLib::String& name, bool hasItunesGrouping) {
  const TagLib::ByteVector id = frame.frameID();
  if (id == "TXXX") return TagLib::StringList(UserFieldName(name));
  // TIT1 is the grouping, except in iTunes' tags, which keep that in GRP1 and the work in TIT1.
  if (id == "TIT1") return TagLib::StringList(hasItunesGrouping ? "WORK" : "GROUPING");
  if (id == "TSSE") return TagLib::StringList("ENCODERSETTINGS");  // ENCODER is the Ogg's own encoder
  if (id == "TPUB") {
    TagLib::StringList names("LABEL");
    names.append("ORGANIZATION");
    return names;
  }
  return TagLib::StringList(name);
}

// A TXXX frame with a description and no value: a field of that name without a value.
bool IsEmptyUserField(const UserTextIdentificationFrame& txxx) {
  const TagLib::StringList values = txxx.fieldList();
  for (auto v = values.begin(); v != values.end(); ++v)
    if (v != values.begin() && !v->isEmpty()) return false;
  return !txxx.description().isEmpty();
}

}  // namespace

bool ReadId3v2Layer(const TagLib::ID3v2::Tag& tag, std::vector<TagLib::StringList> withoutDescription,
                    TagLayer& layer, Wording& error) {
  Collected collected;
  std::vector<const Frame*> unknownText;
  const bool v23 = tag.header()->majorVersion() < 4;
  const bool itunesGrouping = !tag.frameList("GRP1").isEmpty();
  TagLib::StringList years;  // of an ID3v2.3 tag, whose date FoldDate makes
  for (auto it = tag.frameList().begin(); it != tag.frameList().end(); ++it) {
    const Frame& frame = **it;
    if (auto* txxx = dynamic_cast<const UserTextIdentificationFrame*>(&frame)) {
      const TagLib::StringList fields = txxx->fieldList();
      TagLib::StringList values;  // TagLib adds an empty value to a description alone
      for (auto v = fields.begin(); v != fields.end(); ++v)
        if (!v->isEmpty()) values.append(*v);
      auto plain = std::find(withoutDescription.begin(), withoutDescription.end(), values);
      if (!values.isEmpty() && !values.front().isEmpty() && plain != withoutDescription.end()) {
        withoutDescription.erase(plain);
        layer.fields[""].append(values);  // a text without a name
        continue;
      }
      if (IsEmptyUserField(*txxx)) {
        const UserTextIdentificationFrame named(txxx->description(), TagLib::StringList("-"));
        const TagLib::String name = UserFieldName(named.asProperties().begin()->first);
        if (!layer.fields.contains(name)) layer.fields[name].append(TagLib::String());
        continue;
      }
    }
    auto* text = dynamic_cast<const TextIdentificationFrame*>(&frame);
    if (text && frame.frameID() == "TDRC") {
      // As TDRC holds it: TagLib would put a space for its "T" between day and time.
      (v23 ? years : layer.fields["DATE"]).append(text->fieldList());
      continue;
    }
    const TagLib::PropertyMap properties = Properties(frame);
    if (properties.unsupportedData().isEmpty()) {
      for (auto p = properties.begin(); p != properties.end(); ++p) {
        TagLib::StringList values;
        for (auto v = p->second.begin(); v != p->second.end(); ++v)
          if (!v->isEmpty()) values.append(*v);
        const TagLib::StringList names = FieldNames(frame, p->first, itunesGrouping);
        for (auto n = names.begin(); n != names.end(); ++n)
          if (!values.isEmpty()) layer.fields[*n].append(values);
      }
    } else if (text) {
      layer.fields[ExtraTextFieldName(frame.frameID())].append(text->fieldList());
    } else if (dynamic_cast<const UnknownFrame*>(&frame) && frame.frameID().startsWith("T")) {
      unknownText.push_back(&frame);
    } else if (!Collect(frame, collected, layer, error)) {
      return false;
    }
  }
  // An empty TXXX beside one of the same name with a value says nothing more.
  for (auto it = layer.fields.begin(); it != layer.fields.end(); ++it)
    if (it->second.size() > 1 && it->second.front().isEmpty()) it->second.erase(it->second.begin());
  const Frame* dayMonth = nullptr;
  const Frame* time = nullptr;
  for (const Frame* frame : unknownText) {
    const TagLib::ByteVector id = frame->frameID();
    // An encrypted (or, without zlib, compressed) frame holds no text to fold.
    const TagLib::String raw = RawText(frame);
    const bool readable = std::all_of(raw.begin(), raw.end(), [](wchar_t c) { return c >= 0x20 && c < 0x7F; });
    if (v23 && readable && !dayMonth && (id == "TDAT" || id == "TDA")) {
      dayMonth = frame;
    } else if (v23 && readable && !time && (id == "TIME" || id == "TIM")) {
      time = frame;
    } else {
      layer.notCarried.push_back({L"the ID3v2 frame " + Id(frame->frameID()) +
                                      L" (an ID3v2.3 field that ID3v2.4 dropped, or an encrypted frame)",
                                  L"кадр ID3v2 " + Id(frame->frameID()) +
                                      L" (поле ID3v2.3, которого нет в ID3v2.4, или зашифрованный кадр)"});
    }
  }
  if (v23) FoldDate(years, dayMonth, time, layer);
  AddChapters(collected, layer);
  AddReplayGain(collected, layer);
  AddCounts(collected, layer);
  SplitCounts(layer.fields);

  ResolveLegacyText(layer);
  return true;
}

}  // namespace tagtool
