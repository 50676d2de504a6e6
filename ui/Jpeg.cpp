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
bool Decode(const unsigned char* data, std::size_t size, DecodedPicture& picture, ErrorManager& manager) {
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

DecodedPicture DecodeJpeg(const unsigned char* data, std::size_t size) {
  if (size == 0) throw std::runtime_error("Empty JPEG picture");
  DecodedPicture picture;
  ErrorManager manager;
  std::memset(&manager, 0, sizeof manager);
  if (!Decode(data, size, picture, manager))
    throw std::runtime_error(std::string("JPEG picture: ") + manager.message);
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
  if (!bitmap || !bits) throw std::runtime_error("Cannot create the picture's bitmap");
  std::memcpy(bits, picture.bgr.data(), picture.bgr.size());
  return bitmap;
}

}  // namespace ui
