// A small walker over the frames of an ID3v2 tag (versions 2.2, 2.3 and 2.4), independent of
// TagLib, so that tag.exe can tell when TagLib returned less of a tag than is there. Plain C++
// without Windows or TagLib headers: it builds natively as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagtool {
namespace id3v2 {

struct WalkedFrame {
  std::string id;           // as stored: three characters in ID3v2.2, four otherwise
  std::size_t offset = 0;   // of the frame header, counted from the start of the tag
  std::size_t size = 0;     // of the frame's data as its header gives it
  bool compressed = false;
  bool encrypted = false;
  bool truncated = false;   // the frame runs past the end of the tag
  bool fieldFrame = false;  // a text, URL, comment, lyrics or picture frame: what tags show
  // Non-empty strings of the frame (descriptions and values) for frames whose layout is known
  // (text, URL, comment, lyrics and picture frames), or -1 for any other frame.
  int texts = -1;
  std::size_t pictureBytes = 0;  // image data of a picture frame
};

struct Walk {
  int version = 0;          // major version: 2, 3 or 4
  std::size_t tagSize = 0;  // header, frames and padding (and a footer where there is one)
  std::vector<WalkedFrame> frames;  // every frame with content, in the tag's order
  // An ID3v2.2/2.3 tag marked unsynchronised whose data does not read as such, and whose frames
  // come out differently when it is undone (as TagLib does) and when not (as other readers do).
  bool readsTwoWays = false;
};

// Walks the ID3v2 tag at the start of data (size bytes, which may stop anywhere after the tag).
// Returns false when data holds no ID3v2 tag that a reader would take: no "ID3", an unknown
// version, a size that is not synchsafe, or an ID3v2.2 tag compressed as a whole.
// Frames without content (size 0, nothing but a text encoding byte, empty strings) and frames
// whose ID is not made of A-Z and 0-9 are left out, as readers pass over them.
bool WalkTag(const std::uint8_t* data, std::size_t size, Walk& walk);

// Bytes of the tag at the start of data that WalkTag needs: the header's size field plus the
// header (and footer), or 0 when data (at least 10 bytes) does not start with an ID3v2 header.
std::size_t TagSizeFromHeader(const std::uint8_t* data, std::size_t size);

// Counts the non-empty strings of text encoded as ID3v2 encoding (0 Latin-1, 1 UTF-16 with or
// without byte order mark, 2 UTF-16BE, 3 UTF-8), NUL-separated. Invalid UTF-8 and unknown
// encodings count as nothing: no reader can show them.
int CountTexts(int encoding, const std::uint8_t* data, std::size_t size);

}  // namespace id3v2
}  // namespace tagtool
