// What became of one song, told twice: one console line in the user's language, and an entry in
// the report file that outlives the console window. The report, "quorv_ogg - отчёт.txt" in the
// current folder (the folder where the script was started), is UTF-8 text with a byte order mark,
// worded in Russian: every song kept and why, every song converted despite damage, every song
// whose legacy tag text was read in a code page the evidence left open (with the other reading)
// and every song converted without tag data that no player reads, in the latest run of the
// script, and each of the user's read-only MP3s whose Ogg is made. A song that converts cleanly
// leaves it, and so do the entries of runs that have ended and every entry that the files no
// longer bear out (a song kept by one run that another converted); when the last entry goes,
// the file goes. Songs behind a folder link are named once, by that folder; songs whose path is
// too long for cmd to hand over, by their folders with a count. The file is replaced all or
// nothing (ReportFile.h).
#pragma once

#include "ConsoleText.h"
#include "Conversion.h"
#include "ReasonText.h"

#include <functional>
#include <string>
#include <vector>

namespace tagtool {

extern const wchar_t kReportName[];

enum class SongFate {
  Converted,
  Kept,
  MadeButReadOnly,  // the Ogg is the MP3's accepted conversion; the user's read-only flag keeps the MP3
  Missing,          // no such file: another run converted it, or the loop named a file that is no .mp3
};

struct SongOutcome {
  std::wstring source;       // the MP3 as the script named it (a full path)
  SongFate fate = SongFate::Kept;
  const SourceAudio* audio = nullptr;  // what was found in the source
  Reason reason;             // why a song is kept
  const std::vector<legacy::Doubt>* doubts = nullptr;  // of its tag text (FileTags)
  std::wstring tagsReason;   // kept for what its tags hold: why, in Russian, with what to do
  std::vector<std::wstring> leftOut;  // converted: what of its tags the Ogg did not get (Russian)
};

// True on a system whose user language is Russian.
bool RussianUser();

// Writes the song's console line and adds, replaces or removes its entry in the report.
void TellSongOutcome(toolsupport::ConsoleText& err, const SongOutcome& outcome);

// A folder below the current one whose songs cmd cannot hand over: their paths have MAX_PATH
// (260) characters or more, and Wine's cmd expands "%%~dpnS" to nothing for them.
struct LongFolder {
  std::wstring folder;
  size_t songs = 0;
};

// The folders below the current one (folder links not followed) that hold such .mp3 files.
std::vector<LongFolder> FindLongPaths();

// The loop handed over a name without a path (".mp3"): the console line and one report entry
// for each of those folders, with its count.
void TellUnnamedSongs(toolsupport::ConsoleText& err, const std::vector<LongFolder>& folders);

// The report's text with the entry of key set (entry not empty) or removed, and without the
// entries of runs that keepRun refuses (given the run an entry names) and those that stillTrue
// refuses (given an entry's first line; none when it is empty); empty when no entry is left.
// False when the text is no report of ours (a file of the user's with that name, which is left
// alone).
bool UpdateReportText(const std::string& before, const std::wstring& key, const std::wstring& entry,
                      const std::function<bool(const std::wstring& run)>& keepRun, std::string& after,
                      const std::function<bool(const std::wstring& head)>& stillTrue = nullptr);

// True when text is a report of ours, whole or cut short: one that begins with our byte order
// mark and title, or the start of them. A cut report keeps the entries that are there whole.
bool ReportOfOurs(const std::string& text);

}  // namespace tagtool
