// The MPEG audio stream of an MP3 file, walked frame by frame: where its audio is, what damage
// lies around it, and how many samples LAME's decoder (lame.exe --decode, which the transcoding
// script runs) puts out for it. tag.exe compares that count with the Ogg file's before it lets
// the script delete the MP3. No windows.h here: the parser also builds natively.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>

namespace tagtool {

// Why a file cannot be verified; the message says it in words.
enum class Mp3Problem {
  None,
  NoAudio,        // no MPEG audio found
  TagTooLong,     // its ID3v2 tag runs past the file's end
  LameFails,      // LAME's decoder gives up on it and writes no audio
  NotFollowed,    // a case whose decoding is not predicted (an Xing header without a frame count...)
  LameTakesJunk,  // LAME's decoder would decode bytes that are no audio (count bytes at offset)
  LameLeavesOut,  // LAME's decoder would skip frames of audio (count frames from offset)
  ReadError,
};

struct Mp3Audio {
  int version = 0;         // 1, 2, or 25 for MPEG-2.5
  int layer = 0;
  int sampleRate = 0;
  int channels = 0;
  uint64_t firstFrame = 0; // offset of the first frame header
  uint64_t audioEnd = 0;   // where the trailing tags start (or the file ends)
  uint64_t frames = 0;     // frames of audio found, Xing/Info header frames not counted

  // What lame --decode writes, per channel: decodedSamples when every frame decodes whole; a
  // frame next to damage may lose whole granules, so it may be decodedSamples - 576 * k for
  // any k up to uncertainGranules.
  uint64_t decodedSamples = 0;
  uint64_t uncertainGranules = 0;

  // Damage and oddities the song converts despite.
  uint64_t leadingBytes = 0;    // before the first frame: neither tags nor zero fill
  uint64_t gaps = 0;            // stretches between frames that are no frames
  uint64_t gapBytes = 0;
  uint64_t trailingBytes = 0;   // after the last frame: no tag
  bool cutLastFrame = false;
  uint64_t joinedHeaders = 0;   // Xing/Info frames after the first: files joined end to end
  uint64_t otherStreams = 0;  // runs of frames of another sample rate, channel count or layer
  uint32_t announcedFrames = 0; // by the Xing/Info header LAME reads; 0 when none
  uint64_t headerSamples = 0;   // what that header's frame count would decode to

  Mp3Problem problem = Mp3Problem::None;
  uint64_t problemOffset = 0, problemCount = 0;

  bool Damaged() const;
  bool Decodes(uint64_t samples) const {
    return samples <= decodedSamples && (decodedSamples - samples) % 576 == 0 &&
           (decodedSamples - samples) / 576 <= uncertainGranules;
  }
};

// Where the next ID3v2 tag at the start of a file begins, for a tag that ended at at: at itself,
// or past zero fill there when an "ID3" follows it (a tagger that padded its tag beyond its
// size, then put a new tag in front). at when no tag follows after zero fill.
uint64_t NextId3v2(toolsupport::WindowedReader& in, uint64_t at);

// Where an ID3v2 tag appended after the audio starts, for one that ends at end: ID3v2.4 with its
// footer just before end, or a tag without a footer (of any version, as some players write it)
// whose header, found anywhere from start on, gives the size that reaches end. False when none
// does. The MP3's frame walk and tag.exe's reading of its tags find the same tags this way.
bool FindAppendedId3v2(toolsupport::WindowedReader& in, uint64_t start, uint64_t end, uint64_t& tagStart);

// Finds the runs of frames between the leading ID3v2 tag(s) and the trailing tags (APEv2,
// Lyrics3v2, ID3v1), and predicts what LAME's decoder makes of the file (LameDecoding.h). The
// two must agree: LAME decodes every frame found, save an Xing/Info header, a frame whose main
// data lay before the file's start and a last frame cut short, and nothing else.
// Returns false with a message (plain ASCII) otherwise, and for a file without MPEG audio.
bool ScanMp3Audio(toolsupport::ByteSource& source, Mp3Audio& audio, std::string& error);

// Whether the file holds MPEG audio frames the way ScanMp3Audio finds them (any layer, free
// format too), whatever LAME's decoder would make of them.
bool HoldsMpegAudio(toolsupport::ByteSource& source);

}  // namespace tagtool
