/*
 * Holds the exact text of the two batch files, each paired with its length, and the credit in its
 * two spellings.
 */
#include "BatchScripts.h"

#include "Credit.h"

namespace quorvane {

const char kMakerCredit[] = QUORVANE_CREDIT_IN_SCRIPT;
const char kMakerCreditText[] = QUORVANE_CREDIT;

// The separator is 80 hyphens.
#define HYPHENS_10 "----------"
#define HYPHENS_80 HYPHENS_10 HYPHENS_10 HYPHENS_10 HYPHENS_10 HYPHENS_10 HYPHENS_10 HYPHENS_10 HYPHENS_10

// cmd needs the loop variable's percent sign doubled inside a batch file, so both signs must reach
// the disk.
const char kTranscodingScript[] =
    "@for /F \"delims=\" %%S in ('dir /S /A-D /B *.mp3') do @(\r\n"
    "\techo Quorvane v1.6 [07.12.2007], " QUORVANE_CREDIT_IN_SCRIPT "\r\n"
    "\t@start /B /WAIT /LOW lame --decode \"%%~dpnS.mp3\" - | oggenc --quiet -q0 -o \"%%~dpnS.ogg\" -\r\n"
    "\t@tag --simple --hidenames -t \"ENCODEDBY=Quorvane (MP3 to OGG)\" --fromfile \"%%~dpnS.mp3\" \"%%~dpnS.ogg\"\r\n"
    "\t@if EXIST \"%%~dpnS.ogg\" @del \"%%~dpnS.mp3\"\r\n"
    "\t@echo " HYPHENS_80 "\r\n"
    ")";
// Leaves out the literal's terminating zero, which is no part of the script.
const std::size_t kTranscodingScriptLength = sizeof kTranscodingScript - 1;

// The script's deletion of itself stays last, because cmd reads a batch file while running it.
const char kSystemInstallScript[] =
    "copy .\\lame.exe %WINDIR%\\lame.exe\r\n"
    "copy .\\oggenc.exe %WINDIR%\\oggenc.exe\r\n"
    "copy .\\tag.exe %WINDIR%\\tag.exe\r\n"
    "del .\\lame.exe\r\n"
    "del .\\oggenc.exe\r\n"
    "del .\\tag.exe\r\n"
    "del .\\install.bat";
const std::size_t kSystemInstallScriptLength = sizeof kSystemInstallScript - 1;

}  // namespace quorvane
