/*
 * Makes PNG, JPEG and GIF files of a given size in memory, and reads the size of a PNG back. The
 * PNG and JPEG encoders share one RGBA gradient, while the GIF is drawn line by line from a
 * palette of four colours. Each encoder returns the finished file as bytes, which data_url can
 * wrap as text with a media type. Nothing is written to disk.
 */
#include "commands/company/company/test_images.hpp"

#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "core/text/base64.hpp"

namespace mq::testing {
namespace {

// A gradient, so the scaled image is not uniform.
std::vector<std::uint8_t> rgba(int width, int height) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Four bytes a pixel, row after row: with a width of 10, the pixel x = 3, y = 2 starts at (2
      // * 10 + 3) * 4 = 92.
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = 128;
      p[3] = 255;
    }
  }
  return px;
}

// giflib calls this for each piece of output, with the vector given to EGifOpen in UserData. It
// must return the number of bytes taken, as another number counts as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

}  // namespace

std::vector<std::uint8_t> png_bytes(int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const auto px = rgba(width, height);
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed; the second one writes the file. A row
  // stride of 0 means that the rows lie packed, as rgba makes them.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> jpeg_bytes(int width, int height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the memory itself and leaves it to the caller, hence
  // the std::free at the end.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  // Picks its defaults from in_color_space, so that must be set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const auto px = rgba(width, height);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<std::size_t>(cinfo.next_scanline) * width * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // mem and size hold the finished image only after this call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

std::vector<std::uint8_t> gif_bytes(int width, int height) {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Diagonal stripes; the remainder keeps each index within the palette, 0 to 3.
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y) % 4);
    EGifPutLine(gif, row.data(), width);
  }
  // Closing still writes through gif_write, so out is complete only after it.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

ImageSize png_size(const std::vector<std::uint8_t>& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only the header has been read when this succeeds, so the image must be freed below; on failure
  // the size is {0, 0}.
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return {};
  ImageSize size{static_cast<int>(image.width), static_cast<int>(image.height)};
  png_image_free(&image);
  return size;
}

std::string data_url(const std::string& media_type, const std::vector<std::uint8_t>& bytes) {
  return "data:" + media_type + ";base64," + text::base64_encode(bytes);
}

}  // namespace mq::testing
