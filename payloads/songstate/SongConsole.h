/* Text output of the tools, and the texts of Windows error codes. File names and tag values hold
 * any script (Cyrillic, Greek, CJK), so what reaches the user must not depend on the 8-bit code
 * page a program happens to print in.
 *
 * Plain C, so that lame.exe says what the song-state protocol did in the same way as our C++
 * tools (toolsupport/ConsoleText.h wraps it). */
#ifndef QUORVANE_SONG_CONSOLE_H
#define QUORVANE_SONG_CONSOLE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* which: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE. A console gets the UTF-16 text itself. A
 * redirected stream (a pipe, a log file) gets the console's output code page, the bytes cmd.exe
 * writes into the same stream; a process without a console gets the ANSI code page (code page
 * 0), again as cmd.exe does. "\n" becomes CR LF. Uses the handle directly, so a console control
 * handler can call it. */
void qv_console_write(DWORD which, const wchar_t *text, size_t length);

/* The text of a Windows error code, without the trailing line break and full stop, into text
 * (capacity units, at least 32). */
void qv_error_text(DWORD code, wchar_t *text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
