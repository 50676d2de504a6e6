/*
 * Peels the tags off the end of an MP3 file, from the last one backwards, and collects what they
 * hold. ReadTrailingTags keeps the end of what is left in one variable and lowers it by the size
 * of each tag it recognises, until a pass finds none. APEv2 and Lyrics3v2 content goes into its
 * own layer through ParseApe and ParseLyrics3v2, with legacy text still undecided; it is decoded
 * per layer after the walk. ID3v1 tags are stepped over, and appended ID3v2 tags are only located.
 * A damaged tag ends the walk with false and a message.
 */
#include "TrailingTags.h"

#include "LegacyTagText.h"
#include "LegacyText.h"
#include "Mp3Audio.h"

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/tbytevectorlist.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tagtool {
namespace {

// The file's bytes for the frame walk's reader (Mp3Audio.h).
class FileBytes : public toolsupport::ByteSource {
 public:
  explicit FileBytes(TagLib::File& file) : file_(file), size_(file.length()) {}
  uint64_t Size() const override { return size_ > 0 ? static_cast<uint64_t>(size_) : 0; }
  // Returns the number of bytes really read, which is smaller than size near the end of the file.
  // It moves the position of the shared file, so other users must seek before they read.
  long long ReadAt(uint64_t offset, void* data, size_t size) override {
    file_.seek(static_cast<long>(offset));
    const TagLib::ByteVector bytes = file_.readBlock(static_cast<unsigned long>(size));
    if (!bytes.isEmpty()) std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<long long>(bytes.size());
  }

 private:
  TagLib::File& file_;
  long size_;
};

// Expects the key in upper case. 3 and 4 are the ID3v2 picture types for front and back cover.
int ApePictureType(const TagLib::String& key) {
  if (key == "COVER ART (FRONT)") return 3;
  if (key == "COVER ART (BACK)") return 4;
  return 0;  // other
}

// An APEv2 text item can hold several values with NULs between them, and each is tested by itself.
// Plain ASCII is not multi-byte UTF-8, so it goes through MarkLegacy, which leaves it unchanged.
TagLib::StringList ApeTexts(const TagLib::ByteVector& stored) {
  TagLib::StringList texts;
  const TagLib::ByteVectorList parts = TagLib::ByteVectorList::split(stored, TagLib::ByteVector(1, '\0'));
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    const std::string bytes(it->data(), it->size());
    texts.append(legacy::IsMultibyteUtf8(bytes, false) ? TagLib::String(*it, TagLib::String::UTF8) : MarkLegacy(*it));
  }
  return texts;
}

// Picture items: a file name, a NUL, then the image.
void AddApePicture(const TagLib::String& key, const TagLib::ByteVector& value, TagLayer& layer) {
  // Without a NUL the whole value is taken as the image. With a NUL at 0 there is no description
  // and the image starts at 1. With one further on, the text before it is a single non-empty part,
  // so front() has something to return.
  const int nul = value.find('\0');
  Picture picture;
  picture.type = ApePictureType(key.upper());
  picture.data = nul < 0 ? value : value.mid(static_cast<unsigned>(nul) + 1);
  if (nul > 0) picture.description = ApeTexts(value.mid(0, static_cast<unsigned>(nul))).front();
  picture.mimeType = SniffMimeType(picture.data);
  if (!picture.data.isEmpty()) layer.pictures.push_back(picture);
}

// The bytes 20 00 00 00 give 32: false asks TagLib for the least significant byte first.
unsigned int LittleEndian(const TagLib::ByteVector& bytes, unsigned int at) { return bytes.toUInt(at, false); }

// Reads exactly count decimal digits, so "00042" gives 42. A non-digit or the end of bytes makes
// it fail, and value then holds only the digits before that point.
bool Digits(const TagLib::ByteVector& bytes, unsigned int at, unsigned int count, unsigned long& value) {
  value = 0;
  for (unsigned int i = at; i < at + count; ++i) {
    if (i >= bytes.size() || bytes[i] < '0' || bytes[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(bytes[i] - '0');
  }
  return true;
}

// Lyrics3v2 fields by their three-letter IDs.
const char* Lyrics3FieldName(const TagLib::ByteVector& id) {
  if (id == "LYR") return "LYRICS";
  if (id == "INF") return "COMMENT";
  if (id == "AUT") return "LYRICIST";
  if (id == "EAL") return "ALBUM";
  if (id == "EAR") return "ARTIST";
  if (id == "ETT") return "TITLE";
  return nullptr;
}

// block: from "LYRICSBEGIN" up to the size field.
bool ParseLyrics3v2(const TagLib::ByteVector& block, TagLayer& layer) {
  // Fields read before a false return stay in layer, so the caller has to give up the layer as
  // well.
  if (!block.startsWith("LYRICSBEGIN")) return false;
  unsigned int pos = 11;
  while (pos < block.size()) {
    unsigned long size;
    // A field is three ID letters, five size digits and the value: "ETT00005Hello" at 11 moves pos
    // to 24. The first test must come first, since without it block.size() - pos - 8 could wrap
    // around to a huge number.
    if (pos + 8 > block.size() || !Digits(block, pos + 3, 5, size) || size > block.size() - pos - 8) return false;
    const TagLib::ByteVector id = block.mid(pos, 3);
    TagLib::ByteVector value = block.mid(pos + 8, static_cast<unsigned int>(size));
    pos += 8 + static_cast<unsigned int>(size);
    if (id == "IND" || value.isEmpty()) continue;  // IND only says which fields follow
    if (const char* name = Lyrics3FieldName(id)) {
      // Done on the raw bytes, before marking, so the lyrics reach the layer with plain line
      // feeds.
      value.replace(TagLib::ByteVector("\r\n", 2), TagLib::ByteVector("\n", 1));
      layer.fields[name].append(MarkLegacy(value));
    } else {
      const std::wstring field(id.begin(), id.end());
      layer.notCarried.push_back({L"the Lyrics3v2 field " + field +
                                      (id == "IMG" ? L" (links to image files)" : L" (unknown to this program)"),
                                  L"поле " + field + L" тега Lyrics3v2" +
                                      (id == "IMG" ? L" (ссылки на файлы картинок)" : L" (неизвестное этой программе)")});
    }
  }
  return true;
}

// The items of an APEv2 tag (items: what lies between its header, if any, and its footer):
// text in UTF-8 or, where it is no UTF-8, legacy text decided for the whole tag; locators as
// text; "Cover Art (...)" items as pictures; other binary items named. False when an item runs
// past the tag.
bool ParseApe(const TagLib::ByteVector& items, unsigned int count, TagLayer& layer) {
  TagLib::APE::Tag texts;  // the text items again, for TagLib's field names of APEv2 keys
  unsigned int pos = 0;
  for (unsigned int n = 0; n < count; ++n) {
    // Nine bytes are the least an item needs: four for the size, four for the flags and the NUL
    // that ends the key.
    if (pos + 9 > items.size()) return false;
    const unsigned int size = LittleEndian(items, pos);
    // Bits 1 and 2 of the flags give the type: 0 is text, 1 binary, 2 a locator, 3 reserved. Flags
    // of 2 thus mean binary.
    const unsigned int type = (LittleEndian(items, pos + 4) >> 1) & 3;
    const int keyEnd = items.find('\0', pos + 8);
    if (keyEnd < 0 || size > items.size() - static_cast<unsigned int>(keyEnd) - 1) return false;
    const TagLib::String key(items.mid(pos + 8, static_cast<unsigned int>(keyEnd) - pos - 8), TagLib::String::Latin1);
    const TagLib::ByteVector value = items.mid(static_cast<unsigned int>(keyEnd) + 1, size);
    pos = static_cast<unsigned int>(keyEnd) + 1 + size;
    if (type == 1 && key.upper().startsWith("COVER ART")) {
      AddApePicture(key, value, layer);
    } else if (type == 1 || type == 3) {
      layer.notCarried.push_back({L"the APEv2 item \"" + key.toWString() + L"\" (" + std::to_wstring(size) +
                                      L" bytes of binary data)",
                                  L"элемент \"" + key.toWString() + L"\" тега APEv2 (" + std::to_wstring(size) +
                                      L" байт двоичных данных)"});
    } else if (!key.isEmpty() && TagLib::APE::Tag::checkKey(key)) {
      // The item is built anew as text whatever its type was, so that properties() reports
      // locators as fields too.
      texts.setItem(key, TagLib::APE::Item(key, ApeTexts(value)));
    }
  }
  // TagLib renames keys here to its common field names, for example YEAR to DATE and TRACK to
  // TRACKNUMBER.
  const TagLib::PropertyMap fields = texts.properties();
  // An item without text is no field (a field without a value comes only from a TXXX frame).
  for (auto it = fields.begin(); it != fields.end(); ++it)
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      if (!v->isEmpty()) layer.fields[it->first].append(*v);
  return true;
}

}  // namespace

bool ReadTrailingTags(TagLib::File& file, long start, TagLayer& ape, TagLayer& lyrics3,
                      std::vector<long>& appendedId3v2, Wording& error) {
  appendedId3v2.clear();
  FileBytes bytes(file);
  toolsupport::WindowedReader reader(bytes);
  long end = file.length();
  // Seeks every time, because reader moves the position of the same file.
  auto read = [&](long at, unsigned int size) {
    file.seek(at);
    return file.readBlock(size);
  };
  // The tags can follow each other in different orders, so after each find the search starts again
  // at the new end.
  for (bool found = true; found && end > 0;) {
    found = false;
    // An ID3v1 tag is 128 bytes, with the 227 bytes of TAG+ directly before it: in a file of 1000
    // bytes they start at 872 and 645. The pass then goes on to the APEv2 test with the lowered
    // end.
    if (end >= 128 && read(end - 128, 3) == "TAG") {
      end -= 128;
      if (end >= 227 && read(end - 227, 4) == "TAG+") {
        end -= 227;
        lyrics3.notCarried.push_back({L"the extended ID3v1 tag (TAG+: longer title, artist and album, speed, "
                                      L"start and end times)",
                                      L"расширенный тег ID3v1 (TAG+: длинные название, исполнитель и альбом, "
                                      L"темп, время начала и конца)"});
      }
      found = true;
    }
    TagLib::ByteVector footer = end >= 32 ? read(end - 32, 32) : TagLib::ByteVector();
    if (footer.startsWith("APETAGEX")) {
      // The size counts the items and the footer; a header before them adds 32 bytes.
      const unsigned long items = LittleEndian(footer, 12);
      // With a size field of 200 and the header flag set, the tag takes 232 bytes, while its items
      // are the 168 bytes from end - 200.
      const long size = static_cast<long>(items) + ((LittleEndian(footer, 20) & 0x80000000u) ? 32 : 0);
      // A size below 32 could not even cover the footer, and items - 32 would wrap around, so this
      // is tested before ParseApe is called.
      if (items < 32 || size > end ||
          !ParseApe(read(end - static_cast<long>(items), static_cast<unsigned int>(items - 32)),
                    LittleEndian(footer, 16), ape)) {
        error = {L"its APEv2 tag is damaged; its content would be lost, so the file is not taken as a source",
                 L"тег APEv2 в конце файла повреждён, и его содержимое пропало бы. Исправьте или удалите этот тег "
                 L"в редакторе тегов и запустите quorv_ogg.bat снова"};
        return false;
      }
      end -= size;
      found = true;
      continue;
    }
    if (end >= 15 && read(end - 9, 9) == "LYRICS200") {
      unsigned long size;
      // The six digits before "LYRICS200" count the block from "LYRICSBEGIN" on, without
      // themselves and the end mark. With 000024 the block starts at end - 39, and end drops by
      // 39. Digits has to run first, as it sets size.
      if (!Digits(read(end - 15, 6), 0, 6, size) || static_cast<long>(size) > end - 15 ||
          !ParseLyrics3v2(read(end - 15 - static_cast<long>(size), static_cast<unsigned int>(size)), lyrics3)) {
        error = {L"its Lyrics3v2 tag is damaged; its content would be lost, so the file is not taken as a source",
                 L"тег Lyrics3v2 (текст песни) в конце файла повреждён, и его содержимое пропало бы. Исправьте или "
                 L"удалите этот тег в редакторе тегов и запустите quorv_ogg.bat снова"};
        return false;
      }
      end -= static_cast<long>(size) + 15;
      found = true;
      continue;
    }
    uint64_t tagStart = 0;
    // Tried only in a pass that found no other tag, so that end is no longer the end of an ID3v1,
    // APEv2 or Lyrics3v2 tag.
    if (!found && end > start &&
        FindAppendedId3v2(reader, static_cast<uint64_t>(start), static_cast<uint64_t>(end), tagStart)) {
      end = static_cast<long>(tagStart);
      appendedId3v2.push_back(end);
      found = true;
    } else if (!found && end >= 10 && read(end - 10, 3) == "3DI") {
      error = {L"it holds the footer of an ID3v2 tag after its audio, but the tag does not stand where it says; "
               L"its content would be lost, so the file is not taken as a source",
               L"после звука записан тег ID3v2, но он повреждён (его начало не там, где указывает его конец), и "
               L"его содержимое пропало бы. Пересохраните теги этого MP3 в редакторе тегов и запустите "
               L"quorv_ogg.bat снова"};
      return false;
    }
  }
  // The walk meets the last tag first: starts found as 9000, 5000 are handed over as 5000, 9000.
  std::reverse(appendedId3v2.begin(), appendedId3v2.end());
  // Has to wait for the end of the walk, as several tags can add to one layer and their strings
  // are judged together. After a false return this step has not run, and the layers may still hold
  // marker characters.
  ResolveLegacyText(lyrics3);
  ResolveLegacyText(ape);
  return true;
}

}  // namespace tagtool
