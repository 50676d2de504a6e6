// What became of one song, told twice: one console line in the user's language, and an entry in
// the report file that outlives the console window. The report, "quorv_ogg - отчёт.txt" in the
// current folder (the folder where the script was started), is UTF-8 text with a byte order mark,
// worded in Russian: every song kept and why, every song converted despite damage, and every song
// whose legacy tag text was read in a code page the evidence left open (with the other reading),
// in the latest run of the script. A song that converts cleanly leaves it, and so do the entries of runs
// that have ended; when the last entry goes, the file goes. The file is replaced all or nothing
// (ReportFile.h).
#pragma once

#include "ConsoleText.h"
#include "Conversion.h"

#include <functional>
#include <string>
#include <vector>

namespace tagtool {

extern const wchar_t kReportName[];

enum class SongFate { Converted, Kept };

struct SongOutcome {
  std::wstring source;       // the MP3 as the script named it (a full path)
  SongFate fate = SongFate::Kept;
  bool sourceRead = true;    // false: SOURCE could not be read as an MP3 at all
  const SourceAudio* audio = nullptr;  // what was found in the source
  std::wstring error;        // the technical reason for a kept song (English)
  const std::vector<legacy::Doubt>* doubts = nullptr;  // of its tag text (FileTags)
  std::wstring tagsReason;   // kept for what its tags hold: why, in Russian, with what to do
  std::vector<std::wstring> leftOut;  // converted: what of its tags the Ogg did not get (Russian)
};

// True on a system whose user language is Russian.
bool RussianUser();

// Writes the song's console line and adds, replaces or removes its entry in the report.
void TellSongOutcome(toolsupport::ConsoleText& err, const SongOutcome& outcome);

// The report's text with the song's entry set (entry not empty) or removed, and without the
// entries of runs that keepRun refuses (given the run an entry names); empty when no entry is
// left. False when the text is no report of ours (a file of the user's with that name, which
// is left alone).
bool UpdateReportText(const std::string& before, const std::wstring& source, const std::wstring& entry,
                      const std::function<bool(const std::wstring& run)>& keepRun, std::string& after);

// True when text is a report of ours, whole or cut short: one that begins with our byte order
// mark and title, or the start of them. A cut report keeps the entries that are there whole.
bool ReportOfOurs(const std::string& text);

}  // namespace tagtool
