// The report file on disk: runs of tag.exe at once (each song of two runs of the script) take
// turns on it, and each replaces it all or nothing, so that a run killed on the way, or a full
// disk, leaves the report as it was.
//   NAME.quorvane-busy     the lock, held while a run reads and replaces the report (SongLock.h:
//                          hidden, opened without sharing, gone with the process that held it)
//   NAME.quorvane-writing  the new text, written and flushed under the lock, then renamed over
//                          NAME in one step. Only a killed run leaves it behind; the next run
//                          removes it when all it holds is (the start of) a report of ours.
// A file of either name that tag.exe did not write is left alone, and the report with it.
#pragma once

#include <functional>
#include <string>

namespace tagtool {

// Rewrites the report NAME in the current folder: change(before, after) makes the new text from
// the old one (empty when there is no file), returning false when before is no report of ours;
// an empty after deletes the file. With create false, a missing file is left missing without
// taking the lock. Waits up to 20 s in all for other runs. Returns an empty string, or what went
// wrong (in Russian where ru, else in English).
std::wstring RewriteReport(const std::wstring& name, bool create, bool ru,
                           const std::function<bool(const std::string& before, std::string& after)>& change);

}  // namespace tagtool
