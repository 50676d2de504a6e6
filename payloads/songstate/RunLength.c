/* An MP3's length for the run's progress (RunRecord.h): read from its first frame, not decoded,
 * so that listing a collection costs a few reads per song. The count of an Xing/Info or VBRI
 * header where there is one; otherwise the first frame's bit rate over the audio's bytes (a
 * variable bit rate file without such a header comes out roughly). */
#include "RunRecord.h"

#include "MpegTables.h"
#include "NameMatchWindows.h"

#include <stdlib.h>
#include <string.h>


static unsigned long Big32(const unsigned char *p) {
  return ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16) | ((unsigned long)p[2] << 8) | p[3];
}

typedef struct frame {
  int lsf, layer, rate, bitrate, mono, samples;
  size_t bytes;
} frame;

static int Header(const unsigned char *p, frame *f) {
  int version, layer, bitrate, rate, padding;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  version = (p[1] >> 3) & 3; /* 0: 2.5, 2: 2, 3: 1 */
  layer = 4 - ((p[1] >> 1) & 3);
  bitrate = p[2] >> 4;
  rate = (p[2] >> 2) & 3;
  padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 4 || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
  f->lsf = version != 3;
  f->layer = layer;
  f->bitrate = qv_mpeg_kbps[f->lsf][layer - 1][bitrate] * 1000;
  f->rate = qv_mpeg_rates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  f->mono = (p[3] >> 6) == 3;
  f->samples = layer == 1 ? 384 : (layer == 3 && f->lsf) ? 576 : 1152;
  f->bytes = layer == 1 ? (size_t)((12 * f->bitrate / f->rate + padding) * 4)
                        : (size_t)(f->samples / 8 * f->bitrate / f->rate + padding);
  return f->bytes > 4;
}

unsigned long long qv_mp3_length_ms(const wchar_t *path, unsigned long long size) {
  enum { kRead = 16384 };
  unsigned char *b;
  wchar_t *open = nm_windows_open_name(path);
  HANDLE h;
  DWORD got = 0;
  unsigned long long start = 0, ms = 0;
  size_t at;
  if (!open) return 0;
  h = CreateFileW(open, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                  FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  free(open);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (!(b = (unsigned char *)malloc(kRead))) {
    CloseHandle(h);
    return 0;
  }
  if (ReadFile(h, b, kRead, &got, NULL) && got >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    /* Leading ID3v2 tag: skip it by its size, footer included. */
    start = 10 + ((unsigned long long)(b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    if (b[5] & 0x10) start += 10;
    if (start >= got) {
      LARGE_INTEGER to;
      to.QuadPart = (LONGLONG)start;
      got = 0;
      if (SetFilePointerEx(h, to, NULL, FILE_BEGIN)) ReadFile(h, b, kRead, &got, NULL);
    } else {
      memmove(b, b + start, got - (size_t)start);
      got -= (DWORD)start;
    }
  }
  CloseHandle(h);
  for (at = 0; at + 4 <= got; ++at) {
    frame f, next;
    const unsigned char *x;
    size_t side;
    if (!Header(b + at, &f)) continue;
    /* A frame header only where the next frame follows (or the buffer ends). */
    if (at + f.bytes + 4 <= got && !Header(b + at + f.bytes, &next)) continue;
    side = f.layer != 3 ? 0 : f.lsf ? (f.mono ? 9 : 17) : (f.mono ? 17 : 32);
    x = b + at + 4 + side;
    if (f.layer == 3 && at + 4 + side + 12 <= got &&
        ((x[0] == 'X' && x[1] == 'i' && x[2] == 'n' && x[3] == 'g') ||
         (x[0] == 'I' && x[1] == 'n' && x[2] == 'f' && x[3] == 'o')) &&
        (Big32(x + 4) & 1)) {
      ms = (unsigned long long)Big32(x + 8) * (unsigned)f.samples * 1000 / (unsigned)f.rate;
    } else if (at + 36 + 18 <= got && b[at + 36] == 'V' && b[at + 37] == 'B' && b[at + 38] == 'R' &&
               b[at + 39] == 'I') {
      ms = (unsigned long long)Big32(b + at + 36 + 14) * (unsigned)f.samples * 1000 / (unsigned)f.rate;
    } else {
      const unsigned long long audio = size > start + at ? size - start - at : 0;
      ms = audio * 8000 / (unsigned)f.bitrate;
    }
    break;
  }
  free(b);
  return ms;
}
