/*
 * Turns PNG, JPEG or GIF bytes into RGBA pixels, and RGBA pixels back into PNG. decode_image
 * checks the byte count, picks a decoder by the leading bytes and passes its result on. A result
 * has three forms: pixels, an empty optional for data that cannot be read as an image, and an
 * error for one beyond the size limits. Each decoder checks the declared sides before it allocates
 * pixels, so a small file cannot demand a huge buffer.
 */
#include "image/image.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace mq::image {
namespace {

constexpr const char* kImageTooLarge =
    "La imagen del logo es demasiado grande: el máximo es 10 MB y 5000 × 5000 píxeles.";

enum class ImageFormat { Png, Jpeg, Gif, Other };

// Goes by the signature alone. Each length test comes before the comparison, so short or empty
// input falls through to Other without a read past its end.
ImageFormat sniff_image_format(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return ImageFormat::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0)) {
    return ImageFormat::Gif;
  }
  return ImageFormat::Other;
}

// The wide parameter holds the libraries' unsigned sizes as well as int: 4294967295 stays a huge
// number here and is refused, where an int could turn it into -1.
bool image_side_ok(long long side) { return side > 0 && side <= kMaxImageSide; }

// ---- PNG ----

// Header first: the declared size is checked before any pixel is decoded.
Result<std::optional<Rgba>> decode_png(std::span<const std::uint8_t> b) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, b.data(), b.size()) == 0) return std::optional<Rgba>{};
  if (!image_side_ok(image.width) || !image_side_ok(image.height)) {
    // After a successful begin, libpng holds memory that leaving early must release; a completed
    // finish_read releases it itself.
    png_image_free(&image);
    return Error{kImageTooLarge};
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  // The format must be set first, as PNG_IMAGE_SIZE depends on it: 100 × 50 in RGBA needs 20000
  // bytes.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::optional<Rgba>{};
  }
  return std::optional<Rgba>{std::move(out)};
}

}  // namespace

// Runs the encoder twice: with a null buffer it reports the size needed, then it writes into a
// buffer of that size. The pixels must hold width * height * 4 bytes, as libpng reads them without
// knowing the vector's length.
Result<std::vector<std::uint8_t>> encode_png(const Rgba& img) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, img.pixels.data(), 0, nullptr) == 0) {
    return Error{std::string("No se pudo preparar el logo: ") + image.message};
  }
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, img.pixels.data(), 0, nullptr) == 0) {
    return Error{std::string("No se pudo preparar el logo: ") + image.message};
  }
  // The second call stores the number of bytes it really wrote in size.
  out.resize(size);
  return out;
}

namespace {

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to mgr, and jpeg_fail casts it back to the
  // whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement may not return to the library, so
// this one jumps back to the setjmp in decode_jpeg_into.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Keeps libjpeg's warnings off stderr.
void jpeg_quiet(j_common_ptr) {}

enum class JpegOutcome { Decoded, NotDecodable, TooLarge };

// Plain C style on purpose: longjmp leaves this frame, so nothing here may
// own anything with a destructor. `out` belongs to the caller.
JpegOutcome decode_jpeg_into(const std::uint8_t* data, std::size_t size, Rgba* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  // A libjpeg error in the calls below arrives here as a second return with a nonzero value. The
  // jump target must therefore be set before the first of them.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::NotDecodable;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!image_side_ok(cinfo.image_width) || !image_side_ok(cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::TooLarge;
  }
  // Set between the header, which fills in the defaults, and the start, which fixes them. JPEG has
  // no alpha, so the fourth byte comes out as 255.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->pixels.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
  // The library advances output_scanline as it delivers rows, so the target row is worked out
  // again on each pass.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return JpegOutcome::Decoded;
}

// Owns the pixels outside the frame that longjmp leaves, so they are freed normally. After a
// failure a half-filled image is discarded here.
Result<std::optional<Rgba>> decode_jpeg(std::span<const std::uint8_t> b) {
  Rgba out;
  switch (decode_jpeg_into(b.data(), b.size(), &out)) {
    case JpegOutcome::Decoded:
      return std::optional<Rgba>{std::move(out)};
    case JpegOutcome::TooLarge:
      return Error{kImageTooLarge};
    case JpegOutcome::NotDecodable:
      break;
  }
  return std::optional<Rgba>{};
}

// ---- GIF: the first frame ----

struct GifReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// At the end of the data it returns fewer bytes than asked, which giflib takes as a read error.
// The position never passes the size, so the subtraction cannot wrap.
int gif_read(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(len), r->bytes.size() - r->at);
  std::memcpy(buf, r->bytes.data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

// Closes the file on each of decode_gif's many returns. The reader is declared before the pointer
// and so outlives it.
struct GifClose {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

Result<std::optional<Rgba>> decode_gif(std::span<const std::uint8_t> b) {
  GifReader reader{b, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&reader, gif_read, &err));
  if (!gif) return std::optional<Rgba>{};
  if (!image_side_ok(gif->SWidth) || !image_side_ok(gif->SHeight)) return Error{kImageTooLarge};
  // Matches no colour index until a graphics control extension ahead of the image names one.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::optional<Rgba>{};
    // The file ended before any image.
    if (type == TERMINATE_RECORD_TYPE) return std::optional<Rgba>{};
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return std::optional<Rgba>{};
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb;
        // The first byte of an extension block is its length; the data follows it.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read, or the next record type would be taken from the
      // middle of the extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return std::optional<Rgba>{};
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::optional<Rgba>{};
    const GifImageDesc& desc = gif->Image;
    // Frames may declare their own size: checked like the screen's.
    if (!image_side_ok(desc.Width) || !image_side_ok(desc.Height)) return Error{kImageTooLarge};
    // The frame's own palette wins over the shared one; with neither, the indexes have no colours.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return std::optional<Rgba>{};
    const int w = desc.Width;
    const int h = desc.Height;
    std::vector<GifPixelType> index(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    auto read_row = [&](int y) { return DGifGetLine(gif.get(), index.data() + static_cast<std::size_t>(y) * w, w); };
    // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9, each stored at its final place.
    if (desc.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < h; y += kStep[pass]) {
          if (read_row(y) == GIF_ERROR) return std::optional<Rgba>{};
        }
      }
    } else {
      for (int y = 0; y < h; ++y) {
        if (read_row(y) == GIF_ERROR) return std::optional<Rgba>{};
      }
    }
    // The result has the frame's size, not the screen's, and the frame's offset is not applied.
    Rgba out{w, h, std::vector<std::uint8_t>(index.size() * 4)};
    for (std::size_t i = 0; i < index.size(); ++i) {
      const int c = index[i];
      std::uint8_t* px = out.pixels.data() + i * 4;
      // An index beyond the palette is treated as transparent, which also keeps the lookup below
      // inside the colour table.
      if (c == transparent || c >= map->ColorCount) {
        px[0] = px[1] = px[2] = px[3] = 0;
      } else {
        px[0] = map->Colors[c].Red;
        px[1] = map->Colors[c].Green;
        px[2] = map->Colors[c].Blue;
        px[3] = 255;
      }
    }
    return std::optional<Rgba>{std::move(out)};
  }
}

}  // namespace

Result<std::optional<Rgba>> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxImageBytes) return Error{kImageTooLarge};
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Png:
      return decode_png(bytes);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes);
    case ImageFormat::Gif:
      return decode_gif(bytes);
    case ImageFormat::Other:
      break;
  }
  return std::optional<Rgba>{};
}

}  // namespace mq::image
