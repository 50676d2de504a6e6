#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace ui {
namespace {

// libjpeg's default error handler ends the process; ours jumps back and lets C++ throw. Only
// plain C data lives between setjmp and longjmp.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not worth a word to the user

// Returns false (with manager.message set) when libjpeg gave up.
bool Decode(const unsigned char* data, std::size_t size, int numerator, int denominator, DecodedPicture& picture,
            ErrorManager& manager) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = OnError;
  manager.base.output_message = OnMessage;
  if (setjmp(manager.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  picture.naturalWidth = static_cast<int>(info.image_width);
  picture.naturalHeight = static_cast<int>(info.image_height);
  // The smallest number of eighths that reaches the scale asked for (libjpeg goes up to 16/8).
  if (numerator > denominator) {
    info.scale_denom = 8;
    info.scale_num = 8;
    while (info.scale_num < 16 && static_cast<long long>(info.scale_num) * denominator < 8LL * numerator)
      ++info.scale_num;
  }
  info.out_color_space = JCS_EXT_BGR;  // libjpeg-turbo writes the DIB's byte order directly
  jpeg_start_decompress(&info);

  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~static_cast<std::size_t>(3);
  try {
    picture.bgr.assign(picture.stride * picture.height, 0);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &picture.bgr[picture.stride * info.output_scanline];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

DecodedPicture DecodeJpeg(const unsigned char* data, std::size_t size, int numerator, int denominator) {
  if (size == 0) throw std::runtime_error("Рисунок JPEG пуст");
  DecodedPicture picture;
  ErrorManager manager;
  std::memset(&manager, 0, sizeof manager);
  if (denominator <= 0 || numerator <= 0) throw std::invalid_argument("Неверный масштаб рисунка");
  if (!Decode(data, size, numerator, denominator, picture, manager))
    throw std::runtime_error(std::string("Ошибка в рисунке JPEG: ") + manager.message);
  return picture;
}

winapi::BitmapHandle CreatePictureBitmap(const DecodedPicture& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  winapi::BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) throw std::runtime_error("Не удалось создать растровое изображение рисунка");
  std::memcpy(bits, picture.bgr.data(), picture.bgr.size());
  return bitmap;
}

}  // namespace ui
