/*
 * Turns argv into an Options value and holds the usage text. ParseArguments goes from left to
 * right and sorts arguments into options and file names; its local lambda fetches the value of an
 * option that stands in the next argument. AddSet splits a FIELD=VALUE argument, checks the name
 * and collects the values by field. Nothing here opens a file or prints: the outcome is the
 * returned Command, with the error text beside it.
 */
#include "CommandLine.h"

#include <algorithm>

namespace tagtool {

// A const at namespace scope has internal linkage by default; extern lets other source files link
// to it. The lines are adjacent literals joined into one string, so each line of output needs its
// own \n. The parser also takes "--tag", "--tag=", "--fromfile=", "--" and "/?", which the text
// does not list.
extern const wchar_t kUsage[] =
    L"Usage: tag [options] FILE...\n"
    L"Copies tags into Ogg Vorbis files and prints the tags of each FILE.\n"
    L"\n"
    L"  --fromfile SOURCE  copy the tag information of SOURCE into each FILE: its text\n"
    L"                     fields as Vorbis comments (a field SOURCE has replaces the\n"
    L"                     same field in FILE) and its embedded pictures\n"
    L"  -t FIELD=VALUE     then set FIELD to VALUE, replacing what FIELD held; repeat\n"
    L"                     -t for more fields or for several values of one field;\n"
    L"                     \"FIELD=\" removes FIELD\n"
    L"  --simple           print the tags as FIELD=VALUE lines\n"
    L"  --hidenames        do not print the file names\n"
    L"  -h, --help         show this help\n"
    L"  -V, --version      show the version\n"
    L"\n"
    L"Without --fromfile and -t the tags are only printed. tag reads MP3 and Ogg Vorbis\n"
    L"files, whatever their names end in.\n"
    L"From an MP3 the ID3v2, APEv2, Lyrics3v2 and ID3v1 tags are merged field by\n"
    L"field, in this order of priority; their 8-bit text is read as UTF-8,\n"
    L"Windows-1251 or Windows-1252, whichever it is. Data that only other programs\n"
    L"use is named on the error output, not copied.\n"
    L"A FILE is changed only by renaming a complete new copy over it, so on any\n"
    L"failure it stays as it was. With --fromfile it gets SOURCE's modification time.\n"
    L"\n"
    L"--fromfile takes each FILE for a conversion of SOURCE and decides whether it is\n"
    L"one; a script may then delete SOURCE when FILE exists (quorv_ogg.bat does). In order:\n"
    L"  lock     FILE.quorvane-busy (hidden, gone when tag ends) marks the song as in\n"
    L"           work; a song that another live run holds is left alone.\n"
    L"  protect  SOURCE is made read-only (a plain \"del\" refuses such files). The note\n"
    L"           SOURCE.quorvane-readonly (hidden) is written first; it records SOURCE's\n"
    L"           identity (volume, file ID on NTFS, size, time), and only a flag with a\n"
    L"           matching note is ever cleared: a read-only flag of your own stays.\n"
    L"  aside    oggenc leaves the result of a decoder's pipe beside FILE and sets the\n"
    L"           earlier FILE aside (see oggenc --help). With SOURCE protected, the\n"
    L"           earlier FILE goes back under its name now. If SOURCE cannot be made\n"
    L"           read-only, FILE is set aside instead, so no FILE exists unless accepted.\n"
    L"  check    SOURCE must be MPEG audio; anything else has no conversion. The\n"
    L"           candidate (oggenc's result, else FILE, else the earlier FILE) must be a\n"
    L"           whole Ogg Vorbis stream holding exactly the samples that LAME's decoder\n"
    L"           (lame --decode) makes of SOURCE, at its sample rate and channel count,\n"
    L"           and that decoder must take in all the audio SOURCE holds: junk before,\n"
    L"           inside or after the frames, a cut last frame or a wrong frame count in\n"
    L"           its header are no reason to keep it, audio the decoder would skip or\n"
    L"           junk it would play are. SOURCE's ID3v2 tag must be read whole (a frame\n"
    L"           that was not is named): no field is dropped.\n"
    L"           A FILE behind a junction or symbolic link below the current folder lies\n"
    L"           in another folder (\"dir /S\" follows links): it is refused, every run;\n"
    L"           the script run in that folder itself converts it.\n"
    L"  tag      a working copy of the candidate gets the tags and is checked again.\n"
    L"  accept   the copy becomes FILE; oggenc's result and the earlier FILE are removed.\n"
    L"  refuse   oggenc's result is removed; FILE keeps what it held.\n"
    L"  release  only when every FILE was accepted, SOURCE's flag is cleared (and its\n"
    L"           hidden and system flags, which FILE then carries, since \"del\" skips\n"
    L"           such files). A refused SOURCE stays read-only; so does one whose run was\n"
    L"           stopped at any point. When SOURCE could not be protected and is refused,\n"
    L"           no FILE stands beside it: the earlier one waits as\n"
    L"           FILE.<identity>.quorvane-previous until the next run puts it back.\n"
    L"After SOURCE, tag.exe says in one line what became of it (in Russian on a Russian\n"
    L"system). Songs kept, and songs converted despite damage, are listed in Russian in\n"
    L"\"quorv_ogg - отчёт.txt\" in the current folder (UTF-8); a song that converts\n"
    L"cleanly leaves it, and the file goes with its last entry.\n"
    L"Files beside FILE are acted on only when their recorded identity matches; a file\n"
    L"of yours with such a name is never changed. Temporary files of killed runs\n"
    L"(FILE.<number>.tmp) are removed.\n"
    L"\n"
    L"The names come through the console's code page when a batch loop reads them, so a\n"
    L"name the console could not spell arrives changed (\"Bjork\" for \"Bj\u00F6rk\", '?' for\n"
    L"other letters). A SOURCE with '?' or '*' is a pattern to the script's \"del\": before\n"
    L"anything else, every file it matches is made read-only (noted as above). A SOURCE\n"
    L"that does not exist as named is the one file whose real name, folders included,\n"
    L"turns into it; if none or several do, nothing is copied and they stay protected. A\n"
    L"FILE named like SOURCE takes SOURCE's real name. When every FILE is accepted, a\n"
    L"SOURCE found that way is deleted by tag.exe itself: \"del\" with the changed name\n"
    L"cannot reach it, and the script's result is the same as for any other song.\n"
    L"\n"
    L"Exit status: 0 done (with --fromfile: every FILE accepted), 1 a file could not be\n"
    L"read or written, or was refused or left alone, 2 bad command line.\n";

namespace {

// Field names are ASCII (checked before), and Vorbis comment names compare without case.
std::wstring UpperAscii(std::wstring text) {
  // Changes a to z alone, so the locale has no say. AddSet calls this before IsFieldName, and
  // other characters come through unchanged to be refused there.
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

// Vorbis comment field names: printable ASCII from 0x20 to 0x7D without '='.
bool IsFieldName(const std::wstring& name) {
  // Needed because all_of is true for an empty range: without it "=VALUE" would set a field with
  // no name.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](wchar_t c) { return c >= 0x20 && c <= 0x7D && c != L'='; });
}

// Adds one FIELD=VALUE argument to options.sets. Values of one field gather in a single entry, in
// the order given, whatever the case of the name: "-t artist=A -t ARTIST=B" leaves one entry
// ARTIST with A and B. On false, options is unchanged and error is set.
bool AddSet(Options& options, const std::wstring& argument, std::wstring& error) {
  // The first '=' divides, so a value may hold more of them: "TITLE=a=b" gives the field TITLE and
  // the value "a=b".
  const size_t equals = argument.find(L'=');
  if (equals == std::wstring::npos) {
    error = L"-t needs FIELD=VALUE, got \"" + argument + L"\"";
    return false;
  }
  const std::wstring field = UpperAscii(argument.substr(0, equals));
  const std::wstring value = argument.substr(equals + 1);
  if (!IsFieldName(field)) {
    // Quotes the name as it was typed, not its upper-cased form.
    error = L"\"" + argument.substr(0, equals) +
            L"\" is no field name (Vorbis comment names are ASCII letters, digits, spaces and "
            L"punctuation without '=')";
    return false;
  }
  // Vorbis comments carry pictures as encoded text under these names. The field is upper-cased by
  // now, so "coverart" is caught too.
  if (field == L"METADATA_BLOCK_PICTURE" || field == L"COVERART") {
    error = L"pictures cannot be set with -t; use --fromfile to copy them";
    return false;
  }
  // A linear search over a vector, not a map, so that the fields keep the order in which they were
  // first given.
  auto it = std::find_if(options.sets.begin(), options.sets.end(),
                         [&](const auto& set) { return set.first == field; });
  if (it == options.sets.end()) {
    options.sets.push_back({field, {}});
    // push_back may move the vector's storage, which would leave the old iterator dangling, so it
    // is taken anew from the end.
    it = options.sets.end() - 1;
  }
  // An empty value adds the field but no value, and an entry without values stands for removal. It
  // does not clear values given before: A, then empty, then B leaves A and B.
  if (!value.empty()) it->second.push_back(value);
  return true;
}

}  // namespace

// Returns at the first thing that settles the outcome: help and version win over whatever follows
// them, even a bad option, but not over an error before them. On any result but Run, options may
// be half filled and should not be used.
Command ParseArguments(int argc, wchar_t** argv, Options& options, std::wstring& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    // A lone "-" is shorter than two characters and so counts as a file name. After "--" a name
    // such as "-x.ogg" does too.
    if (optionsEnded || arg.size() < 2 || arg[0] != L'-') {
      // It has no leading dash, so it has to be caught among the file names. It asks for help even
      // after "--".
      if (arg == L"/?") return Command::Help;
      if (arg.empty()) {
        error = L"an empty file name was given";
        return Command::Error;
      }
      options.files.push_back(arg);
      continue;
    }
    // Captures i by reference and moves it on, so the loop does not read the value again as an
    // argument. The value is taken as it stands, even with a leading dash: "--fromfile -x.mp3"
    // names the file "-x.mp3".
    auto value = [&](const wchar_t* option, std::wstring& out) {
      if (i + 1 >= argc) {
        error = std::wstring(option) + L" needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::wstring text;
    if (arg == L"--") {
      optionsEnded = true;
    } else if (arg == L"-h" || arg == L"--help") {
      return Command::Help;
    } else if (arg == L"-V" || arg == L"--version") {
      return Command::Version;
    } else if (arg == L"--simple") {
      options.simple = true;
    } else if (arg == L"--hidenames") {
      options.hideNames = true;
    } else if (arg == L"-t" || arg == L"--tag") {
      // Whichever of the two fails has set error already, and without a value AddSet is not
      // reached.
      if (!value(arg.c_str(), text) || !AddSet(options, text, error)) return Command::Error;
    } else if (arg.compare(0, 6, L"--tag=") == 0) {
      // Skips the six characters of "--tag=", so "--tag=TITLE=x" hands on "TITLE=x".
      if (!AddSet(options, arg.substr(6), error)) return Command::Error;
    } else if (arg == L"--fromfile" || arg.compare(0, 11, L"--fromfile=") == 0) {
      if (options.hasSource) {
        error = L"--fromfile can be given only once";
        return Command::Error;
      }
      // "--fromfile" is 10 characters long, so anything longer is the form with '=', whose name
      // begins at index 11.
      if (arg.size() > 10) {
        text = arg.substr(11);
      } else if (!value(L"--fromfile", text)) {
        return Command::Error;
      }
      // Catches both "--fromfile=" and an empty argument after "--fromfile".
      if (text.empty()) {
        error = L"--fromfile needs a file name";
        return Command::Error;
      }
      options.hasSource = true;
      options.source = text;
    } else {
      // Short options take no joined value: "-tTITLE=x" ends up here.
      error = L"unknown option \"" + arg + L"\"";
      return Command::Error;
    }
  }
  // Comes after the loop, so help and version need no file name, while a command line without
  // arguments is an error.
  if (options.files.empty()) {
    error = L"no FILE given";
    return Command::Error;
  }
  return Command::Run;
}

}  // namespace tagtool
