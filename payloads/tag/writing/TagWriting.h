// Writing tags into an Ogg Vorbis file through a working copy, and listing tags: what the plain
// tag commands do, and what the gatekeeper (Gatekeeper.h) calls for its "tag" step.
#pragma once

#include "CommandLine.h"
#include "Conversion.h"
#include "ConsoleText.h"
#include "FileTags.h"
#include "WorkingCopy.h"

#include <string>
#include <vector>

namespace tagtool {

// Copies from (an Ogg Vorbis file whose tags were read into before) into a working copy that is to
// replace target, and writes the tags there: source's, if given, then the -t fields. The copy is
// read back: it must hold exactly those tags and still the same audio, and with sourceAudio still
// be a complete conversion. False with a message otherwise; the copy then goes with copy.
bool MakeTaggedCopy(const std::wstring& from, const std::wstring& target, const FileTags& before,
                    const Options& options, const FileTags* source, const SourceAudio* sourceAudio,
                    WorkingCopy& copy, FileTags& result, std::vector<std::wstring>& skipped, std::wstring& error);

// Prints the tags of one file, as --simple lines or as a table.
void PrintTags(toolsupport::ConsoleText& out, const Options& options, const std::wstring& name,
               const FileTags& tags, bool first);

// Names the source fields that could not be copied.
void ReportSkipped(toolsupport::ConsoleText& err, const std::wstring& file, const std::vector<std::wstring>& skipped);

}  // namespace tagtool
