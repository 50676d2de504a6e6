/* qsort for oggenc.exe: a stable merge sort that replaces the C runtime's qsort in this program.
 *
 * libvorbis's encoder sorts the magnitudes of every partition of every block (noise
 * normalization in psy.c) through qsort with a comparison callback. The runtime's qsort is an
 * unstable quicksort that calls the callback far more often than a merge sort does; profiled
 * under Wine it took a third of the encoder's time, where glibc's merge sort takes a fifth on
 * Linux. A stable sort also fixes the order of equal magnitudes, which decides which of them
 * noise normalization promotes, so the encoded audio no longer depends on the runtime's sort:
 * it is the same as with glibc's stable qsort, which the reference encoder uses.
 *
 * Short arrays (the usual partition has 16 or 32 entries) are sorted by binary insertion; longer
 * ones by merging such runs bottom-up. It never fails: without memory for the merge buffer it
 * falls back to insertion by swapping neighbours, which is slow but needs nothing. */

#include <stdlib.h>
#include <string.h>

typedef int(__cdecl* Compare)(const void*, const void*);

enum { kRunLength = 16, kStackBuffer = 1024, kStackElement = 64 };

/* Binary insertion: each element goes after the last one that compares equal, so equal
 * elements keep their order. hold has room for one element. */
static inline __attribute__((always_inline)) void InsertionSort(char* base, size_t count,
                                                                size_t size, Compare compare,
                                                                char* hold) {
  for (size_t i = 1; i < count; ++i) {
    char* item = base + i * size;
    size_t low = 0, high = i;
    while (low < high) {
      size_t middle = low + (high - low) / 2;
      if (compare(item, base + middle * size) < 0)
        high = middle;
      else
        low = middle + 1;
    }
    if (low == i) continue;
    memcpy(hold, item, size);
    memmove(base + (low + 1) * size, base + low * size, (i - low) * size);
    memcpy(base + low * size, hold, size);
  }
}

/* Merges the sorted runs from[0, middle) and from[middle, end) (counted in elements) into to. */
static inline __attribute__((always_inline)) void Merge(const char* from, char* to, size_t middle,
                                                        size_t end, size_t size,
                                                        Compare compare) {
  const char* left = from;
  const char* leftEnd = from + middle * size;
  const char* right = leftEnd;
  const char* rightEnd = from + end * size;
  while (left < leftEnd && right < rightEnd) {
    /* Ties take the left element first: that keeps the sort stable. */
    if (compare(right, left) < 0) {
      memcpy(to, right, size);
      right += size;
    } else {
      memcpy(to, left, size);
      left += size;
    }
    to += size;
  }
  memcpy(to, left, (size_t)(leftEnd - left));
  to += leftEnd - left;
  memcpy(to, right, (size_t)(rightEnd - right));
}

static inline __attribute__((always_inline)) void MergeSort(char* base, size_t count, size_t size,
                                                            Compare compare, char* buffer,
                                                            char* hold) {
  for (size_t start = 0; start < count; start += kRunLength) {
    size_t length = count - start < kRunLength ? count - start : kRunLength;
    InsertionSort(base + start * size, length, size, compare, hold);
  }
  char* from = base;
  char* to = buffer;
  for (size_t width = kRunLength; width < count; width *= 2) {
    for (size_t start = 0; start < count; start += 2 * width) {
      size_t middle = count - start < width ? count - start : width;
      size_t end = count - start < 2 * width ? count - start : 2 * width;
      char* runFrom = from + start * size;
      char* runTo = to + start * size;
      /* Runs already in order (the last of the left not above the first of the right) are
       * copied as they are, saving the comparisons. */
      if (middle == end || compare(runFrom + middle * size, runFrom + (middle - 1) * size) >= 0)
        memcpy(runTo, runFrom, end * size);
      else
        Merge(runFrom, runTo, middle, end, size, compare);
    }
    char* swap = from;
    from = to;
    to = swap;
  }
  if (from != base) memcpy(base, from, count * size);
}

/* Stable and in place, for when no buffer can be had. */
static void SwapInsertionSort(char* base, size_t count, size_t size, Compare compare) {
  for (size_t i = 1; i < count; ++i) {
    for (char* item = base + i * size; item > base && compare(item, item - size) < 0;
         item -= size) {
      for (size_t b = 0; b < size; ++b) {
        char byte = item[b];
        item[b] = item[b - size];
        item[b - size] = byte;
      }
    }
  }
}

void __cdecl qsort(void* base, size_t count, size_t size, Compare compare) {
  if (count < 2 || size == 0) return;
  char stackBuffer[kStackBuffer];
  char stackElement[kStackElement];
  char* buffer = stackBuffer;
  if (count > kStackBuffer / size) {
    buffer = count > ((size_t)-1) / size ? NULL : (char*)malloc(count * size);
  }
  char* hold = size <= kStackElement ? stackElement : (char*)malloc(size);
  if (buffer == NULL || hold == NULL) {
    SwapInsertionSort((char*)base, count, size, compare);
  } else if (size == sizeof(void*)) {
    /* The encoder's case (arrays of pointers): with the size a constant the copies inline. */
    MergeSort((char*)base, count, sizeof(void*), compare, buffer, hold);
  } else {
    MergeSort((char*)base, count, size, compare, buffer, hold);
  }
  if (buffer != stackBuffer) free(buffer);
  if (hold != stackElement) free(hold);
}
