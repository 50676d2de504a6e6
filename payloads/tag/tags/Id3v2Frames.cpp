#include "Id3v2Frames.h"

namespace tagtool {
namespace id3v2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t BigEndian(const std::uint8_t* p, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

bool IsSynchsafe(const std::uint8_t* p) {
  return !((p[0] | p[1] | p[2] | p[3]) & 0x80);
}

std::uint32_t Synchsafe(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 21) | (std::uint32_t(p[1]) << 14) | (std::uint32_t(p[2]) << 7) | p[3];
}

// Every 0xFF 0x00 loses its 0x00.
Bytes Resynchronise(const std::uint8_t* data, std::size_t size) {
  Bytes out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
  }
  return out;
}

bool IsIdChar(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsFrameId(const std::uint8_t* p, int length) {
  for (int i = 0; i < length; ++i)
    if (!IsIdChar(p[i])) return false;
  return true;
}

// Well-formed UTF-8 as a strict decoder takes it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsUtf8(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = p[i];
    int more;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; }
    else return false;
    if (i + more >= size) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += more + 1;
  }
  return true;
}

int TerminatorWidth(int encoding) { return encoding == 1 || encoding == 2 ? 2 : 1; }

// The string that starts at pos, up to its terminator or the end: [pos, end); *next is where
// the following string starts.
std::size_t StringEnd(int encoding, const std::uint8_t* data, std::size_t size, std::size_t pos,
                      std::size_t* next) {
  const int width = TerminatorWidth(encoding);
  for (std::size_t i = pos; i + width <= size; i += width) {
    if (data[i] == 0 && (width == 1 || data[i + 1] == 0)) {
      *next = i + width;
      return i;
    }
  }
  *next = size;
  return size;
}

bool StringHasText(int encoding, const std::uint8_t* p, std::size_t length) {
  switch (encoding) {
    case 0:
      return length > 0;
    case 1: {
      std::size_t units = length / 2;
      if (units > 0 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) --units;
      return units > 0;
    }
    case 2:
      return length / 2 > 0;
    case 3:
      return length > 0 && IsUtf8(p, length);
    default:
      return false;
  }
}

// One string at pos: whether it has text, and where the next one starts.
bool ReadString(int encoding, const std::uint8_t* data, std::size_t size, std::size_t& pos) {
  if (pos >= size) return false;
  std::size_t next;
  const std::size_t end = StringEnd(encoding, data, size, pos, &next);
  const bool text = StringHasText(encoding, data + pos, end - pos);
  pos = next;
  return text;
}

enum class Layout { Other, Text, UserText, Url, UserUrl, Comment, Picture, PictureV22 };

Layout LayoutOf(const std::string& id) {
  if (id.size() == 3) {
    if (id == "TXX") return Layout::UserText;
    if (id == "WXX") return Layout::UserUrl;
    if (id == "COM" || id == "ULT") return Layout::Comment;
    if (id == "PIC") return Layout::PictureV22;
  } else {
    if (id == "TXXX") return Layout::UserText;
    if (id == "WXXX") return Layout::UserUrl;
    if (id == "COMM" || id == "USLT") return Layout::Comment;
    if (id == "APIC") return Layout::Picture;
  }
  if (id[0] == 'T') return Layout::Text;
  if (id[0] == 'W') return Layout::Url;
  return Layout::Other;
}

// Fills texts and pictureBytes of a frame whose data is readable (not compressed or encrypted).
void ReadContent(WalkedFrame& frame, const std::uint8_t* data, std::size_t size) {
  const Layout layout = LayoutOf(frame.id);
  if (layout == Layout::Other) return;
  frame.texts = 0;
  if (layout == Layout::Url) {
    std::size_t pos = 0;
    frame.texts = ReadString(0, data, size, pos) ? 1 : 0;
    return;
  }
  if (size < 1) return;
  const int encoding = data[0];
  std::size_t pos = 1;
  switch (layout) {
    case Layout::Text:
    case Layout::UserText:
      frame.texts = CountTexts(encoding, data + 1, size - 1);
      return;
    case Layout::UserUrl:
      frame.texts += ReadString(encoding, data, size, pos);
      frame.texts += ReadString(0, data, size, pos);
      return;
    case Layout::Comment:
      pos = 4;  // the encoding and a three-letter language
      frame.texts += ReadString(encoding, data, size, pos);
      frame.texts += ReadString(encoding, data, size, pos);
      return;
    case Layout::Picture:
    case Layout::PictureV22:
      if (layout == Layout::Picture) {
        std::size_t next;
        StringEnd(0, data, size, pos, &next);  // the MIME type
        pos = next;
      } else {
        pos += 3;  // the image format
      }
      ++pos;  // the picture type
      frame.texts += ReadString(encoding, data, size, pos);
      frame.pictureBytes = pos < size ? size - pos : 0;
      return;
    default:
      return;
  }
}

bool HasContent(const WalkedFrame& frame, std::size_t dataSize) {
  if (frame.compressed || frame.encrypted || frame.texts < 0) return dataSize > 0;
  return frame.texts > 0 || frame.pictureBytes > 0;
}

// Frame sizes in ID3v2.4 are synchsafe, but some writers stored plain numbers there; take the
// reading under which the next frame starts where a frame ID is (as TagLib does).
std::uint32_t FrameSizeV24(const std::uint8_t* tag, std::size_t end, std::size_t pos) {
  const std::uint8_t* field = tag + pos + 4;
  if (!IsSynchsafe(field)) return BigEndian(field, 4);
  std::uint32_t size = Synchsafe(field);
  if (size > 127) {
    auto idAt = [&](std::uint64_t at) { return at + 4 <= end && IsFrameId(tag + at, 4); };
    const std::uint32_t plain = BigEndian(field, 4);
    if (!idAt(pos + 10ull + size) && idAt(pos + 10ull + plain)) size = plain;
  }
  return size;
}

}  // namespace

int CountTexts(int encoding, const std::uint8_t* data, std::size_t size) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < size) count += ReadString(encoding, data, size, pos) ? 1 : 0;
  return count;
}

std::size_t TagSizeFromHeader(const std::uint8_t* data, std::size_t size) {
  if (size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
  if (data[3] < 2 || data[3] > 4 || data[4] == 0xFF || !IsSynchsafe(data + 6)) return 0;
  const bool footer = data[3] == 4 && (data[5] & 0x10);
  return 10 + std::size_t(Synchsafe(data + 6)) + (footer ? 10 : 0);
}

namespace {

// The frames of a tag's frames area (body), into frames.
void WalkFrames(const Bytes& body, int version, std::uint8_t flags, std::vector<WalkedFrame>& frames) {
  const std::size_t end = body.size();
  const std::uint8_t* tag = body.data();

  std::size_t pos = 0;
  // An extended header, unless the flag is set with a frame following at once.
  if (version >= 3 && (flags & 0x40) && end >= 4 && !IsFrameId(tag, 4)) {
    const std::uint64_t extended =
        version == 3 ? std::uint64_t(BigEndian(tag, 4)) + 4 : std::uint64_t(Synchsafe(tag));
    if (extended >= 4 && extended <= end) pos = std::size_t(extended);
  }

  const std::size_t headerSize = version == 2 ? 6 : 10;
  const int idLength = version == 2 ? 3 : 4;
  while (pos + headerSize <= end) {
    const std::uint8_t* header = tag + pos;
    bool padding = true;
    for (int i = 0; i < idLength; ++i) padding = padding && header[i] == 0;
    if (padding) break;

    std::uint64_t frameSize = version == 2 ? BigEndian(header + 3, 3)
                              : version == 3 ? BigEndian(header + 4, 4)
                                             : FrameSizeV24(tag, end, pos);
    WalkedFrame frame;
    frame.offset = 10 + pos;
    frame.size = std::size_t(frameSize);
    frame.id.assign(reinterpret_cast<const char*>(header), idLength);
    // Some writers put ID3v2.2 frames with a trailing NUL into ID3v2.3 tags.
    if (version == 3 && header[3] == 0 && IsFrameId(header, 3)) frame.id.resize(3);
    const bool validId = IsFrameId(reinterpret_cast<const std::uint8_t*>(frame.id.data()),
                                   static_cast<int>(frame.id.size()));

    const std::size_t dataStart = pos + headerSize;
    std::size_t available = end - dataStart;
    if (frameSize > available) {
      frame.truncated = true;
      frameSize = available;
    }
    const std::size_t next = dataStart + std::size_t(frameSize);
    if (!validId || frameSize == 0) {  // readers pass over these
      pos = next;
      continue;
    }

    // The frame's own flags, and the bytes they add before the data.
    Bytes content(tag + dataStart, tag + next);
    if (version >= 3) {
      const std::uint8_t format = header[9];
      std::size_t skip = 0;
      if (version == 3) {
        frame.compressed = format & 0x80;
        frame.encrypted = format & 0x40;
        if (frame.compressed) skip += 4;  // the size once decompressed
        if (frame.encrypted) skip += 1;   // the method
        if (format & 0x20) skip += 1;     // the group
      } else {
        frame.compressed = format & 0x08;
        frame.encrypted = format & 0x04;
        if ((format & 0x02) || (flags & 0x80)) content = Resynchronise(content.data(), content.size());
        if (format & 0x40) skip += 1;  // the group
        if (frame.encrypted) skip += 1;  // the method
        if (format & 0x01) skip += 4;  // the data length indicator
      }
      content.erase(content.begin(), content.begin() + (skip < content.size() ? skip : content.size()));
    }
    frame.fieldFrame = LayoutOf(frame.id) != Layout::Other;
    if (!frame.compressed && !frame.encrypted) ReadContent(frame, content.data(), content.size());
    if (HasContent(frame, content.size())) frames.push_back(frame);
    pos = next;
  }
}

// Whether data could be the result of unsynchronisation: after it no 0xFF is followed by a byte
// of 0xE0 or more, and none ends it. Readers that find otherwise take the data as stored.
bool IsUnsynchronised(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] == 0xFF && (i + 1 == size || data[i + 1] >= 0xE0)) return false;
  return true;
}

bool SameFrames(const std::vector<WalkedFrame>& a, const std::vector<WalkedFrame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].size != b[i].size) return false;
  return true;
}

}  // namespace

bool WalkTag(const std::uint8_t* data, std::size_t size, Walk& walk) {
  walk = Walk();
  const std::size_t tagSize = TagSizeFromHeader(data, size);
  if (tagSize == 0) return false;
  const int version = data[3];
  const std::uint8_t flags = data[5];
  if (version == 2 && (flags & 0x40)) return false;  // compressed as a whole: no reader has that
  walk.version = version;
  walk.tagSize = tagSize;

  // The frames area, after undoing an ID3v2.2/2.3 tag's unsynchronisation.
  std::size_t bodySize = tagSize - 10 - (version == 4 && (flags & 0x10) ? 10 : 0);
  if (bodySize > size - 10) bodySize = size - 10;
  const Bytes stored(data + 10, data + 10 + bodySize);
  const bool unsynchronised = version < 4 && (flags & 0x80);
  WalkFrames(unsynchronised ? Resynchronise(stored.data(), stored.size()) : stored, version, flags, walk.frames);
  // A tag marked unsynchronised whose data was not: a frame size may count the stored bytes,
  // and then the frames after it read differently by readers that undo it and those that do not.
  if (unsynchronised && !IsUnsynchronised(stored.data(), stored.size())) {
    std::vector<WalkedFrame> asStored;
    WalkFrames(stored, version, flags, asStored);
    walk.readsTwoWays = !SameFrames(walk.frames, asStored);
  }
  return true;
}

}  // namespace id3v2
}  // namespace tagtool
