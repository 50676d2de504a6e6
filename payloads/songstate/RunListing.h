/* The parts of the run's record (RunRecord.h) that make its text: the checked lines and the
 * listing of the songs as the script's loop finds them. */
#ifndef QUORVANE_RUN_LISTING_H
#define QUORVANE_RUN_LISTING_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct listing {
  char *text;
  size_t size, capacity;
  size_t songs;
} listing;

/* The path of the record of the run of that cmd.exe (malloc'd). */
wchar_t *qv_run_record_path(unsigned long process, unsigned long long started);


/* text + " #check\r\n" into out (capacity at least length + 12); returns the bytes. */
size_t qv_run_line(const char *text, size_t length, char *out);

/* Writes n in decimal at out (at least 21 bytes), 0-terminated; returns the end. The C runtime
 * of old Windows has no %llu. */
char *qv_run_number(char *out, unsigned long long n);

/* Reads a decimal number after any spaces at *text, moving it on; 0 when there is none. */
int qv_run_read_number(const char **text, unsigned long long *n);

/* text in UTF-8 (malloc'd; NULL when out of memory). */
char *qv_run_utf8(const wchar_t *text);

/* Appends a checked line to the listing's text. 0 when out of memory. */
int qv_run_put(listing *l, const char *text, size_t length);

/* Appends a "song" line for every MP3 that "dir /S /A-D /B *.mp3" lists from folder on, in
 * its order. 0 when out of memory. */
int qv_run_list_folder(listing *l, const wchar_t *folder, int depth);

#ifdef __cplusplus
}
#endif

#endif
