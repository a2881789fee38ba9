/*
 * Resizes RGBA images in two one-dimensional passes, so the cost per pixel grows with the sum of
 * the two filter widths and not with their product. A weight table is built for each axis, then
 * rows are resampled into a buffer of doubles and columns from that buffer into bytes. Colour
 * stays premultiplied by alpha from the first pass until the last step, which divides it out
 * again.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "image/image.hpp"

namespace mq::image {
namespace {

constexpr double kLanczosRadius = 3.0;

double lanczos3_kernel(double x) {
  x = std::fabs(x);
  // At zero the formula below would be 0/0; its limit there is 1.
  if (x < 1e-12) return 1.0;
  if (x >= kLanczosRadius) return 0.0;
  const double px = std::numbers::pi * x;
  return kLanczosRadius * std::sin(px) * std::sin(px / kLanczosRadius) / (px * px);
}

// The weights of every output sample along one axis: first source index and
// normalised weights (pixel centres aligned, support widened by the scale
// when shrinking so that no source pixel is skipped).
struct LanczosTaps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<double> weights;  // count[i] weights from offset i * span
  int span = 0;
};

LanczosTaps lanczos_taps(int src, int dst) {
  const double scale = static_cast<double>(dst) / src;
  const double support_scale = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLanczosRadius * support_scale;
  LanczosTaps taps;
  // Halving 100 pixels to 50 gives scale 0.5, support 6 and span 13.
  taps.span = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(dst);
  taps.count.resize(dst);
  taps.weights.assign(static_cast<std::size_t>(dst) * taps.span, 0.0);
  for (int i = 0; i < dst; ++i) {
    // Pixel centres lie at half positions: at scale 0.5, output 0 is centred on 1.0, between
    // source pixels 0 and 1.
    const double centre = (i + 0.5) / scale;
    int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    int hi = std::min(src - 1, static_cast<int>(std::ceil(centre + support)));
    // Keeps the row within its span slots. An index cut here lies beyond the support, where the
    // kernel is zero.
    hi = std::min(hi, lo + taps.span - 1);
    double total = 0;
    double* w = taps.weights.data() + static_cast<std::size_t>(i) * taps.span;
    for (int s = lo; s <= hi; ++s) {
      w[s - lo] = lanczos3_kernel((s + 0.5 - centre) / support_scale);
      total += w[s - lo];
    }
    // Weights that sum to 1 keep a flat area at its level, also at the borders, where taps outside
    // the image are dropped.
    if (total != 0) {
      for (int s = lo; s <= hi; ++s) w[s - lo] /= total;
    }
    taps.first[i] = lo;
    taps.count[i] = hi - lo + 1;
  }
  return taps;
}

}  // namespace

Rgba resize_lanczos3(const Rgba& source, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  const auto xt = lanczos_taps(source.width, width);
  const auto yt = lanczos_taps(source.height, height);
  // Horizontal pass into floats, on premultiplied colour so that transparent
  // pixels do not bleed their hidden colour into the edges.
  std::vector<double> mid(static_cast<std::size_t>(width) * source.height * 4, 0.0);
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.pixels.data() + static_cast<std::size_t>(y) * source.width * 4;
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const double* w = xt.weights.data() + static_cast<std::size_t>(x) * xt.span;
      for (int k = 0; k < xt.count[x]; ++k) {
        const std::uint8_t* px = row + static_cast<std::size_t>(xt.first[x] + k) * 4;
        const double a = px[3] / 255.0;
        acc[0] += w[k] * px[0] * a;
        acc[1] += w[k] * px[1] * a;
        acc[2] += w[k] * px[2] * a;
        // Alpha is summed on the 0..255 scale, while the colours above are scaled by alpha as
        // 0..1.
        acc[3] += w[k] * px[3];
      }
      std::copy(acc, acc + 4, mid.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
    }
  }
  Rgba out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  // Clamps before narrowing, since 260 would otherwise wrap to 4.
  auto to_byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < height; ++y) {
    const double* w = yt.weights.data() + static_cast<std::size_t>(y) * yt.span;
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < yt.count[y]; ++k) {
        const double* px = mid.data() + (static_cast<std::size_t>(yt.first[y] + k) * width + x) * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += w[k] * px[ch];
      }
      std::uint8_t* dst = out.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // The kernel's negative lobes can push the sums outside 0..255.
      const double alpha = std::clamp(acc[3], 0.0, 255.0);
      dst[3] = to_byte(alpha);
      // Undoes the premultiplication: 200 at alpha 128 was carried as about 100.4, and times
      // 255/128 is 200 again. Zero alpha gives black instead of a division by zero.
      for (int ch = 0; ch < 3; ++ch) dst[ch] = alpha > 0 ? to_byte(acc[ch] * 255.0 / alpha) : 0;
    }
  }
  return out;
}

}  // namespace mq::image
