// libjpeg's decompression interface, from memory, as the installer decodes its banner. The test
// picture is made with libjpeg's compressor: left half red, right half blue.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Builds the RGB pixels by hand, then compresses them in memory, so the test needs no picture
// file. With width 48, columns 0 to 23 are red and 24 to 47 blue.
std::vector<unsigned char> EncodeTwoColourPicture(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are packed with no padding, three bytes a pixel: at width 48, x 4 and y 8 give offset
      // (8 * 48 + 4) * 3 = 1164.
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const bool left = x < width / 2;
      p[0] = left ? 220 : 20;
      p[1] = 30;
      p[2] = left ? 20 : 200;
    }

  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager must be in place before the create call, which already reports through it.
  // The standard one ends the process on a fatal error, so no return codes are checked here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Given a null buffer, libjpeg allocates one and grows it as needed. The pointer and size are
  // final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
  // defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> jpeg(out, out + outSize);
  free(out);
  return jpeg;
}

}  // namespace

TEST(LibJpeg, DecodesFromMemoryToTheRightSizeAndColours) {
  const int width = 48, height = 16;
  const std::vector<unsigned char> jpeg = EncodeTwoColourPicture(width, height);
  ASSERT_GT(jpeg.size(), 100u);
  ASSERT_EQ(jpeg[0], 0xFF);
  ASSERT_EQ(jpeg[1], 0xD8);

  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // The source reads straight from the vector without copying it, so the vector must stay
  // unchanged until decompression has finished.
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  // Reading the header picks a default output colour space, so the choice of RGB must come after
  // it and before the decompressor starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  ASSERT_EQ(cinfo.output_width, static_cast<unsigned>(width));
  ASSERT_EQ(cinfo.output_height, static_cast<unsigned>(height));
  ASSERT_EQ(cinfo.output_components, 3);

  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(cinfo.output_scanline) * width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  // Away from the edge between the halves, JPEG keeps the colours within a few steps.
  auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
  // Row 8, columns 4 and 43. The edge at column 24 lies inside the 16-pixel chroma block spanning
  // 16 to 31, so both samples are well clear of its blurring.
  const unsigned char* left = &pixels[(8 * width + 4) * 3];
  const unsigned char* right = &pixels[(8 * width + width - 5) * 3];
  EXPECT_TRUE(near(left[0], 220) && near(left[1], 30) && near(left[2], 20))
      << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
  EXPECT_TRUE(near(right[0], 20) && near(right[1], 30) && near(right[2], 200))
      << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
}
