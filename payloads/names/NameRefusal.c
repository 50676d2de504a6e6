/* See NameMatch.h: what a tool says when it refuses an argument. Portable: no windows.h here. */
#include "NamePaths.h"

#include <stdlib.h>
#include <string.h>

/* Builds the sentence a tool prints when it refuses an argument, in a buffer that grows as pieces
   are appended. A failed allocation sets a flag that turns later appends into no-ops, so the text
   is put together without checks and the flag is tested once at the end. */
typedef struct text {
  nm_unit *units;
  size_t length, capacity;
  int failed;
} text;

static void append(text *t, const nm_unit *units, size_t n) {
  if (t->failed) return;
  /* The extra unit is for the terminator, which capacity counts and length does not. The first
     quote needs 2 units and so allocates 4. */
  if (t->length + n + 1 > t->capacity) {
    size_t capacity = (t->length + n + 1) * 2;
    nm_unit *bigger = realloc(t->units, capacity * sizeof *bigger);
    if (!bigger) {
      /* A failed realloc leaves the old block in units; nm_refusal_text frees it. */
      t->failed = 1;
      return;
    }
    t->units = bigger;
    t->capacity = capacity;
  }
  memcpy(t->units + t->length, units, n * sizeof *units);
  t->length += n;
  t->units[t->length] = 0;
}

static void append_ascii(text *t, const char *ascii) {
  while (*ascii) {
    const nm_unit c = (unsigned char)*ascii++;
    append(t, &c, 1);
  }
}

static void append_quoted(text *t, const nm_unit *name) {
  append_ascii(t, "\"");
  append(t, name, nm_length(name));
  append_ascii(t, "\"");
}

nm_unit *nm_refusal_text(const nm_unit *argument, const nm_result *result) {
  text t = {0};
  size_t i;
  append_quoted(&t, argument);
  if (result->outcome == NM_SEVERAL) {
    char count[32];
    size_t value = result->count, digits = 0;
    /* Digits come out lowest first, 256 as "652", and the loop below reverses them. The do-while
       gives a zero its one digit. */
    do count[digits++] = (char)('0' + value % 10); while ((value /= 10) > 0);
    count[digits] = 0;
    for (i = 0; i < digits / 2; ++i) {
      const char c = count[i];
      count[i] = count[digits - 1 - i];
      count[digits - 1 - i] = c;
    }
    append_ascii(&t, ": the console turned the names of ");
    /* With more set, count is only where the search stopped, hence "more than". */
    append_ascii(&t, result->more ? "more than " : "");
    append_ascii(&t, count);
    append_ascii(&t, " files into this same name, so it is not clear which one is meant; none is"
                     " taken, and they stay as they are:");
    for (i = 0; i < result->count; ++i) {
      append_ascii(&t, i ? ", " : " ");
      append_quoted(&t, result->candidates[i]);
    }
    append_ascii(&t, ". Give each a name of letters that the console's code page holds");
  } else if (nm_is_empty_expansion(argument)) {
    append_ascii(&t, ": cmd handed over no file name (Wine's cmd does so when a path is longer"
                     " than 260 characters); the song stays as it is. Move it to a shorter path");
  } else {
    append_ascii(&t, ": no such file, and no file's name turns into this one in the console's"
                     " code page");
  }
  if (t.failed) {
    free(t.units);
    return NULL;
  }
  return t.units;
}
