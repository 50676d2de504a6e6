// The run as a whole (payloads/songstate/RunRecord.h), as tag.exe sees it: it begins each song in
// the run's record (the progress line, when lame.exe and oggenc.exe have not written it), notes
// what became of the song, and after the run's last song writes the summary on the console and
// at the top of the report, then waits for a key where that helps (RunPause.h).
#pragma once

#include "ConsoleText.h"
#include "SongReport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tagtool {

// Finds the song that the script's argument stands for in this run (making the record if no
// tool did yet). Returns its number from 1, 0 when it is not in the record.
size_t BeginSongInRun(const std::wstring& argument);

// Notes the song's fate in the run's record (called where the song's outcome is told).
void NoteSongInRun(const SongOutcome& outcome, bool damaged);

// After the song's last step: with the run's last song, writes the summary and removes the
// run's record.
void EndSongInRun(toolsupport::ConsoleText& err);

// What the summary says, from the run's songs.
struct RunFigures {
  size_t songs = 0, converted = 0, damaged = 0, kept = 0;
  std::map<std::string, size_t> reasons;  // kept songs by reason (RunSummary.cpp's words)
  uint64_t mp3Bytes = 0, oggBytes = 0;    // of the songs whose MP3 the script deletes
  uint64_t runMs = 0;
};

// The summary's lines (without line ends), in Russian.
std::vector<std::wstring> SummaryLines(const RunFigures& figures);

// "12,4 МБ", "1,25 ГБ".
std::wstring Size(uint64_t bytes);

}  // namespace tagtool
