// JPEG pictures decoded with libjpeg's decompression interface, for a form's picture.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "Handles.h"

namespace ui {

// A decoded picture: top-down rows of blue, green, red bytes, each row padded to 4 bytes as a
// Windows DIB wants it.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  // The picture's own size, before any scaling at decoding.
  int naturalWidth = 0;
  int naturalHeight = 0;
  std::size_t stride = 0;
  std::vector<unsigned char> bgr;
};

// Decodes a JPEG from memory; throws std::runtime_error with libjpeg's message on a bad file.
// With a scale of numerator/denominator above 1, the picture comes out at least that much larger:
// libjpeg scales in eighths (up to 16/8) within its inverse DCT, which keeps edges sharp where
// stretching the finished pixels would blur them.
DecodedPicture DecodeJpeg(const unsigned char* data, std::size_t size, int numerator = 1, int denominator = 1);

// A 24-bit DIB section holding the picture.
winapi::BitmapHandle CreatePictureBitmap(const DecodedPicture& picture);

}  // namespace ui
