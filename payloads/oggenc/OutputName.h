// The names quorv_ogg.bat hands oggenc come through the console's code page (see
// payloads/names/NameMatch.h): "-o x.ogg" may stand for the Ogg of an MP3 whose real name the
// console could not spell. The Ogg then goes under that MP3's real name.
#pragma once

#include "CommandLine.h"

namespace oggenc {

// Replaces options.input and options.output with the names of the real files they stand for
// (in the \\?\ form where needed). Throws Failure for a name that stands for several files, that
// holds '?' or '*' and stands for none, or that cmd left empty (".ogg"); a missing INPUT is left
// for opening it to report. Sets options.besideMp3 when an MP3 of the output's stem stands beside it.
void ResolveLoopNames(Options& options);

}  // namespace oggenc
