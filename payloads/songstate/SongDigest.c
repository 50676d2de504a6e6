/*
 * Computes a streaming 128-bit digest and its hexadecimal text. A state must be initialised before
 * data is added; full 32-byte stripes go straight into the lanes, and the remainder waits in the
 * tail for the next call. How the data is split between calls therefore does not change the
 * result. Producing the text works on a copy of the lanes, so more data can follow.
 */
#include "SongDigest.h"

#include <string.h>

/* Four lanes of multiply-rotate rounds over 32-byte stripes, then a mix of the lanes, the
 * length and the tail that brings every input bit into every output bit. */
static const uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
static const uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
static const uint64_t kPrime3 = 0x165667B19E3779F9ull;
static const uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;

/* bits must stay within 1 to 63, as a shift by 64 is undefined; the callers here use 7 to 43. */
static uint64_t Rotate(uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

/* Assembled byte by byte, so p needs no alignment and the digest is the same on any byte order. */
static uint64_t Load64(const unsigned char *p) {
  return (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 | (uint64_t)p[3] << 24 |
         (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 | (uint64_t)p[6] << 48 | (uint64_t)p[7] << 56;
}

static uint64_t Round(uint64_t lane, uint64_t word) {
  lane += word * kPrime2;
  lane = Rotate(lane, 31);
  return lane * kPrime1;
}

/* Each step is reversible (xor-shifts, and multiplications by odd constants), so two different
   values never merge here. */
static uint64_t Avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

static void Stripe(uint64_t lane[4], const unsigned char *p) {
  lane[0] = Round(lane[0], Load64(p));
  lane[1] = Round(lane[1], Load64(p + 8));
  lane[2] = Round(lane[2], Load64(p + 16));
  lane[3] = Round(lane[3], Load64(p + 24));
}

void qv_digest_init(qv_digest *digest) {
  digest->lane[0] = kPrime1 + kPrime2;
  digest->lane[1] = kPrime2;
  digest->lane[2] = 0;
  digest->lane[3] = 0 - kPrime1;
  digest->length = 0;
  digest->tail_length = 0;
}

/* Between calls tail_length stays below 32. Adding 20 bytes and then 50 uses 12 to complete the
   waiting stripe, takes 32 directly and keeps 6. */
void qv_digest_add(qv_digest *digest, const void *data, size_t size) {
  const unsigned char *p = (const unsigned char *)data;
  digest->length += size;
  if (digest->tail_length > 0) {
    size_t take = 32 - digest->tail_length;
    if (take > size) take = size;
    memcpy(digest->tail + digest->tail_length, p, take);
    digest->tail_length += take;
    p += take;
    size -= take;
    if (digest->tail_length < 32) return;
    Stripe(digest->lane, digest->tail);
    digest->tail_length = 0;
  }
  while (size >= 32) {
    Stripe(digest->lane, p);
    p += 32;
    size -= 32;
  }
  memcpy(digest->tail, p, size);
  digest->tail_length = size;
}

void qv_digest_add_number(qv_digest *digest, uint64_t value) {
  unsigned char bytes[8];
  int i;
  for (i = 0; i < 8; ++i) bytes[i] = (unsigned char)(value >> (8 * i));
  qv_digest_add(digest, bytes, sizeof bytes);
}

void qv_digest_text(const qv_digest *digest, char text[QV_DIGEST_TEXT]) {
  static const char kHex[] = "0123456789abcdef";
  uint64_t lane[4];
  uint64_t tail = 0, high, low;
  size_t i;
  memcpy(lane, digest->lane, sizeof lane);
  /* The tail as one more stripe, padded with its own length so that "ab" and "ab\0" differ. */
  {
    unsigned char last[32];
    memset(last, 0, sizeof last);
    memcpy(last, digest->tail, digest->tail_length);
    /* At most 31 bytes wait, so this last byte is still zero. Two waiting bytes make it 0x82,
       three make it 0x83. */
    last[31] ^= (unsigned char)(0x80 | digest->tail_length);
    Stripe(lane, last);
  }
  for (i = 0; i < 4; ++i) tail ^= Rotate(lane[i], (int)(7 + 12 * i));
  high = Avalanche(tail ^ digest->length * kPrime4 ^ Round(lane[0], lane[2]));
  /* high is mixed in, so the second half depends on the first and must be computed after it. */
  low = Avalanche(Rotate(tail, 17) * kPrime3 ^ digest->length ^ Round(lane[1], lane[3]) ^ high);
  for (i = 0; i < 16; ++i) {
    text[i] = kHex[(high >> (60 - 4 * i)) & 15];
    text[16 + i] = kHex[(low >> (60 - 4 * i)) & 15];
  }
  text[32] = '\0';
}

/* A shorter text is refused at its NUL, which is no digit, so nothing beyond it is read. */
int qv_is_digest_text(const char *text) {
  int i;
  for (i = 0; i < 32; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return text[32] == '\0' || text[32] == ' ';
}

void qv_line_check(const char *text, size_t length, char out[9]) {
  qv_digest digest;
  char full[QV_DIGEST_TEXT];
  qv_digest_init(&digest);
  qv_digest_add(&digest, text, length);
  qv_digest_text(&digest, full);
  memcpy(out, full, 8);
  out[8] = 0;
}
