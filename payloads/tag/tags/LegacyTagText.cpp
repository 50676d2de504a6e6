/*
 * Carries 8-bit tag text through TagLib with its code page still open and decodes it once the
 * strings of a tag are together. The two handlers and MarkLatin1 put marker characters in place of
 * high bytes. ResolveLegacyText turns marked strings back into bytes, has legacy::DecodeTagStrings
 * judge them as one group and writes the results over the originals; strings without a marker stay
 * as they are.
 */
#include "LegacyTagText.h"

#include "LegacyText.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include <string>
#include <utility>

namespace tagtool {
namespace {

constexpr wchar_t kMarkerBase = 0xF700;  // byte b (0x80-0xFF) is kept as U+F700 + b

bool IsMarker(wchar_t c) { return c >= kMarkerBase + 0x80 && c <= kMarkerBase + 0xFF; }

bool IsUndecided(const TagLib::String& text) {
  for (TagLib::String::ConstIterator it = text.begin(); it != text.end(); ++it)
    if (IsMarker(*it)) return true;
  return false;
}

// The bytes an undecided string was made of.
std::string Bytes(const TagLib::String& text) {
  std::string bytes;
  for (TagLib::String::ConstIterator it = text.begin(); it != text.end(); ++it)
    bytes += static_cast<char>(IsMarker(*it) ? *it - kMarkerBase : *it);
  return bytes;
}

class UndecidedId3v1Text : public TagLib::ID3v1::StringHandler {
 public:
  // Stripping is possible before decoding because markers are not white space to TagLib: a byte
  // 0xA0 at the end stays for the code page to decide.
  TagLib::String parse(const TagLib::ByteVector& data) const override { return MarkLegacy(data).stripWhiteSpace(); }
};

class UndecidedId3v2Text : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return MarkLegacy(data); }
};

}  // namespace

void KeepLegacyTextUndecided() {
  // TagLib keeps the pointers, so the handlers live as long as the program.
  static const UndecidedId3v1Text id3v1;
  static const UndecidedId3v2Text id3v2;
  TagLib::ID3v1::Tag::setStringHandler(&id3v1);
  TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
}

TagLib::String MarkLegacy(const TagLib::ByteVector& bytes) {
  std::wstring text;
  for (TagLib::ByteVector::ConstIterator it = bytes.begin(); it != bytes.end() && *it != '\0'; ++it) {
    // Where char is signed, a byte such as 0xCF would be negative and pass for ASCII without this
    // cast.
    const unsigned char byte = static_cast<unsigned char>(*it);
    text += static_cast<wchar_t>(byte < 0x80 ? byte : kMarkerBase + byte);
  }
  return TagLib::String(text);
}

TagLib::String MarkLatin1(const TagLib::String& text) {
  std::wstring marked = text.toWString();
  for (wchar_t& c : marked)
    if (c >= 0x80 && c <= 0xFF) c = static_cast<wchar_t>(kMarkerBase + c);
  return TagLib::String(marked);
}

void ResolveLegacyText(const std::vector<TagLib::String*>& strings, bool fixedFields,
                       std::vector<legacy::Doubt>* doubts) {
  // Runs parallel to bytes: decoded[i] belongs to undecided[i], as DecodeTagStrings returns one
  // text per input in the same order.
  std::vector<TagLib::String*> undecided;
  std::vector<std::string> bytes;
  for (TagLib::String* text : strings) {
    if (!IsUndecided(*text)) continue;
    undecided.push_back(text);
    bytes.push_back(Bytes(*text));
  }
  if (undecided.empty()) return;
  const std::vector<std::wstring> decoded = legacy::DecodeTagStrings(bytes, fixedFields, doubts);
  for (std::size_t i = 0; i < undecided.size(); ++i) *undecided[i] = TagLib::String(decoded[i]);
}

void ResolveLegacyText(TagLib::PropertyMap& fields, const std::vector<TagLib::String*>& extra, bool fixedFields,
                       std::vector<legacy::Doubt>* doubts) {
  // Map keys cannot be changed in place, so names and values are decoded in this copy and the map
  // is rebuilt. The pointers in strings point into entries, which must not grow or shrink until
  // they are used.
  std::vector<std::pair<TagLib::String, TagLib::StringList>> entries(fields.begin(), fields.end());
  std::vector<TagLib::String*> strings(extra);
  for (auto& entry : entries) {
    strings.push_back(&entry.first);
    for (TagLib::StringList::Iterator v = entry.second.begin(); v != entry.second.end(); ++v) strings.push_back(&*v);
  }
  ResolveLegacyText(strings, fixedFields, doubts);
  fields.clear();
  // Appending keeps the values of both entries when two names decode to the same text.
  for (const auto& entry : entries) fields[entry.first].append(entry.second);
}

}  // namespace tagtool
