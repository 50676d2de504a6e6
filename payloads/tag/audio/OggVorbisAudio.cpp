/*
 * Reads an Ogg file from front to back and accepts it only as one whole Vorbis stream. For each
 * page, ScanOggVorbis reads the header, segment table and body, recomputes the checksum with
 * OggCrc, and compares serial and page number with those of the page before. The packets go into a
 * digest on the same pass, and the last usable granule position becomes the sample count. The
 * first fault ends the walk with a message, so samples and audioDigest are set only on success.
 */
#include "OggVorbisAudio.h"

#include "SongDigest.h"

#include <vector>

namespace tagtool {

using toolsupport::Le32;
using toolsupport::WindowedReader;
namespace {

// Ogg's CRC-32: polynomial 0x04C11DB7, no reflection, initial value and final xor 0.
uint32_t OggCrc(uint32_t crc, const uint8_t* data, size_t size) {
  // Built once, on the first call. An entry is what eight shifts make of one top byte: for i = 1
  // the set bit reaches the top after seven shifts, and the eighth leaves 0x04C11DB7.
  static const struct Table {
    uint32_t entries[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        entries[i] = r;
      }
    }
  } table;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table.entries[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

}  // namespace

bool ScanOggVorbis(toolsupport::ByteSource& source, OggVorbisAudio& audio, std::string& error) {
  audio = OggVorbisAudio();
  WindowedReader in(source);
  const auto fail = [&](const std::string& message) {
    error = in.Explain(message);
    return false;
  };

  uint64_t pos = 0;
  uint32_t serial = 0, sequence = 0;
  bool ended = false;
  int64_t granule = -1;
  std::vector<uint8_t> page;
  // Packets as they run across pages: each one's bytes and then its length go into the digest.
  qv_digest digest;
  qv_digest_init(&digest);
  uint64_t packet = 0, packetBytes = 0;
  while (pos < in.Size()) {
    const std::string where = " at byte " + std::to_string(pos);
    // Tested at the top of the next round, so even one byte after the last page is refused.
    if (ended) return fail("more data follows the end of its Ogg stream" + where);
    uint8_t header[27 + 255];
    if (!in.Get(pos, header, 27)) return fail("it ends inside an Ogg page" + where + " (cut short?)");
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
      return fail(audio.pages ? "its Ogg data is damaged" + where : std::string("it is not an Ogg file"));
    const unsigned segments = header[26];
    if (!in.Get(pos + 27, header + 27, segments)) return fail("it ends inside an Ogg page" + where + " (cut short?)");
    size_t bodySize = 0;
    // At most 255 segments of 255 bytes, so a body never exceeds 65025 bytes.
    for (unsigned i = 0; i < segments; ++i) bodySize += header[27 + i];
    const size_t headerSize = 27 + segments;
    page.resize(headerSize + bodySize);
    if (!in.Get(pos, page.data(), page.size())) return fail("it ends inside an Ogg page" + where + " (cut short?)");

    const uint32_t stored = Le32(page.data() + 22);
    // The page's checksum is defined with its own field as zero, so the stored value has to be
    // read before this.
    std::memset(page.data() + 22, 0, 4);
    if (OggCrc(0, page.data(), page.size()) != stored) return fail("an Ogg page is damaged (checksum)" + where);

    const uint8_t flags = page[5];
    const uint32_t pageSerial = Le32(page.data() + 14);
    const uint32_t pageSequence = Le32(page.data() + 18);
    if (audio.pages == 0) {
      if (!(flags & 0x02)) return fail("its first Ogg page does not begin a stream");
      serial = pageSerial;
      // The Vorbis identification header: packet type 1, "vorbis", version 0, channels, rate.
      const uint8_t* body = page.data() + headerSize;
      // The rate ends at body byte 15, hence the minimum of 16.
      if (bodySize < 16 || body[0] != 1 || std::memcmp(body + 1, "vorbis", 6) != 0 || Le32(body + 7) != 0)
        return fail("it holds no Vorbis audio");
      audio.channels = body[11];
      audio.sampleRate = static_cast<int>(Le32(body + 12));
      if (audio.channels == 0 || audio.sampleRate <= 0) return fail("its Vorbis header is damaged");
    } else {
      if (pageSerial != serial) return fail("it holds more than one Ogg stream");
      if (pageSequence != sequence + 1) return fail("Ogg pages are missing" + where);
      if (flags & 0x02) return fail("it holds more than one Ogg stream");
    }
    sequence = pageSequence;
    const uint8_t* body = page.data() + headerSize;
    for (unsigned i = 0; i < segments; ++i) {
      const unsigned lacing = page[27 + i];
      if (packet != 1) qv_digest_add(&digest, body, lacing);
      body += lacing;
      packetBytes += lacing;
      // A lacing value below 255 ends a packet: 600 bytes are laced 255, 255, 90, and 510 bytes
      // 255, 255, 0. After a last value of 255 the packet runs on into the next page, so packet
      // and packetBytes outlive the page loop.
      if (lacing < 255) {
        if (packet != 1) qv_digest_add_number(&digest, packetBytes);
        ++packet;
        packetBytes = 0;
      }
    }
    int64_t pageGranule = 0;
    for (int i = 7; i >= 0; --i) pageGranule = (pageGranule << 8) | page[6 + i];
    // A position of -1 means that no packet ends on this page, so the earlier one stands.
    if (pageGranule != -1) granule = pageGranule;
    if (flags & 0x04) ended = true;
    ++audio.pages;
    pos += page.size();
  }
  if (in.Failed()) return fail("");
  if (audio.pages == 0) return fail("it is empty");
  if (!ended) return fail("its Ogg stream has no end (cut short?)");
  if (granule < 0) return fail("its Ogg stream holds no audio");
  audio.samples = static_cast<uint64_t>(granule);
  char text[QV_DIGEST_TEXT];
  qv_digest_text(&digest, text);
  audio.audioDigest = text;
  return true;
}

}  // namespace tagtool
