// Why a song stays an MP3, and what was damaged in one that converts all the same, in words a
// user understands: each reason is what happened and what to do about it. The report is Russian
// whatever the system's language; the console line is in the user's language and says only what
// happened. Technical detail (English, for whoever reads the tools' stderr) stays out of both.
#pragma once

#include "Conversion.h"

#include <cstdint>
#include <string>

namespace tagtool {

// The kinds of reasons the gatekeeper finds, step by step (Gatekeeper.cpp).
enum class Why {
  Unknown,           // nothing more precise is known
  NotOpened,         // SOURCE cannot be opened (code: the Windows error)
  NotAudio,          // no MP3 or Ogg Vorbis audio in SOURCE
  NotMpeg,           // SOURCE is another format (where: its name, such as "Ogg Vorbis")
  TagsNotWhole,      // SOURCE's tags cannot be read whole, and would be lost in part
  NoOgg,             // no Ogg file to check
  OggNotWhole,       // the Ogg file is no whole Ogg Vorbis stream
  OggOtherAudio,     // the Ogg's rate or channels are not the MP3's
  OggLength,         // the Ogg holds another length than LAME decodes
  NoDecodeRecord,    // lame.exe left no record of decoding this MP3 to its end
  StateUnreadable,   // the folder's quorvane.state cannot be read (code)
  NoEncodeRecord,    // nothing proves that oggenc.exe made this Ogg from this MP3
  LinkedFolder,      // the song lies behind a folder link (where: that folder)
  OggIsLink,         // the Ogg is a symbolic or hard link
  SourceIsLink,      // the MP3 is a symbolic or hard link
  EarlierReadOnly,   // the earlier Ogg, set aside, is read-only (where: its name now)
  EarlierHoldsMore,  // a conversion despite damage is shorter than the earlier Ogg (where: the new one)
  NotWritten,        // the tagged Ogg could not be written or put in place
  NotProtected,      // SOURCE could not be made read-only (code)
  NotReleased,       // SOURCE's read-only flag of ours could not be cleared (code)
  NameUnclear,       // the name cmd handed over stands for several files, or none
  Pattern,           // the name cmd handed over is a pattern (where: the name)
  CaseVariant,       // only another song's Ogg, its name differing by case alone, stands there (where: it)
};

// One reason, with what it names.
struct Reason {
  Reason() = default;
  Reason(Why w, std::wstring place = std::wstring(), unsigned long error = 0, uint64_t held = 0)
      : why(w), where(std::move(place)), code(error), samples(held) {}

  Why why = Why::Unknown;
  std::wstring where;          // a file or folder the reason names
  unsigned long code = 0;      // a Windows error code
  uint64_t samples = 0;        // EarlierHoldsMore: what the earlier Ogg holds
};

// What happened and what to do, for a kept song.
struct Sentence {
  std::wstring what, todo;
};

// A kept song's reason (the MP3 problem the frame walk found comes first) in Russian (ru) or
// English.
Sentence DescribeRefusal(const Reason& reason, const SourceAudio* audio, bool ru);

// What the walker found wrong with an MP3 that converts all the same; empty when nothing.
std::wstring DescribeDamage(const Mp3Audio& audio, bool ru);

// Two lengths, "a вместо b", precise enough to differ where they differ: in milliseconds, or
// in samples where those round to the same figure.
std::wstring TwoLengths(uint64_t a, uint64_t b, int rate, bool ru);

}  // namespace tagtool
