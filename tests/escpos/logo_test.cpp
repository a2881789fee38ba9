/*
 * Checks the conversion of an uploaded image into an ESC/POS raster, its one-entry cache, and the
 * builder's logo call that uses both. Python's PIL draws the images once for the suite and also
 * computes a reference black ratio for the photo. The tests read the images from the shared
 * directory, convert them and measure the decoded raster. The cache belongs to the process, so it
 * is emptied before each test; the conversion counter is compared only with an earlier reading of
 * itself.
 */
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "escpos/builder.hpp"
#include "escpos/logo.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::escpos {
namespace {

class EscposLogoTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The directory is held by pointer so that TearDownTestSuite
  // decides when it goes away, after the last test has read its images.
  static void SetUpTestSuite() {
    s_dir = new testing::TempDir();
    // Test images made by PIL, with the reference black ratio of a photo:
    // PIL's Lanczos resize to 208 wide, then its own Floyd–Steinberg.
    const std::string script =
        "from PIL import Image, ImageDraw\n"
        "d = '" + s_dir->path().string() + "/'\n"
        "Image.new('RGB', (400, 200), 'white').save(d + 'wide.png')\n"
        "Image.new('RGB', (100, 1000), 'white').save(d + 'tall.png')\n"
        "Image.new('RGBA', (64, 32), (0, 0, 0, 0)).save(d + 'clear.png')\n"
        "Image.new('RGB', (64, 32), 'black').save(d + 'black.jpg', quality=95)\n"
        "Image.new('L', (6000, 2), 0).save(d + 'huge.png')\n"
        "p = Image.new('RGB', (520, 300))\n"
        "px = p.load()\n"
        "for y in range(300):\n"
        "    for x in range(520):\n"
        "        px[x, y] = ((x * 255) // 519, (y * 255) // 299, ((x * y) // 97) % 256)\n"
        "dr = ImageDraw.Draw(p)\n"
        "dr.ellipse((60, 40, 260, 240), fill=(20, 20, 20))\n"
        "dr.rectangle((300, 60, 480, 260), fill=(230, 230, 230))\n"
        "p.save(d + 'photo.png')\n"
        "ref = p.resize((208, 120), Image.LANCZOS).convert('L').convert('1')\n"
        "print(sum(1 for v in ref.getdata() if v == 0) / (208 * 120))\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it on the next line.
    std::ofstream(s_dir->path() / "make.py") << script;
    // The ratio is the only thing the script prints, and stod throws if there is no number, for
    // example when PIL is not installed.
    s_photo_black_ratio = std::stod(testing::run_capture("/usr/bin/python3 '" + (s_dir->path() / "make.py").string() + "'"));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  // Without this an image cached by one test would spare the next one a conversion and change its
  // counts.
  void SetUp() override { for_test_clear_logo_cache(); }

  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
  // not an error.
  static std::vector<std::uint8_t> image_file(const char* name) {
    std::ifstream in(s_dir->path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static testing::TempDir* s_dir;
  static double s_photo_black_ratio;
};

testing::TempDir* EscposLogoTest::s_dir = nullptr;
double EscposLogoTest::s_photo_black_ratio = 0;

TEST_F(EscposLogoTest, RastersHaveTheSizeAndBandsOfTheirCases) {
  struct Case {
    const char* file;
    std::uint16_t width_dots;
    int width, height;
    std::vector<int> bands;
    int black;  // -1: not checked
  };
  // Widths are multiples of 8 because a raster row is sent in whole bytes. The height follows the
  // image's proportions: 400 x 200 at 208 wide is 104, sent as four bands of 24 and one of 8. The
  // tall image would need 3120 rows at 312 wide, so its height stops at 160 while the width stays.
  // The transparent image has black pixels with zero alpha and must still come out white.
  const Case cases[] = {
      {"wide.png", 384, 208, 104, {24, 24, 24, 24, 8}, 0},
      {"tall.png", 576, 312, 160, {24, 24, 24, 24, 24, 24, 16}, 0},
      {"wide.png", 8, 8, 4, {4}, 0},
      {"clear.png", 576, 312, 156, {24, 24, 24, 24, 24, 24, 12}, 0},
      {"black.jpg", 384, 208, 104, {24, 24, 24, 24, 8}, 208 * 104},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto raster = escpos_logo_raster(image_file(c.file), c.width_dots);
    ASSERT_TRUE(raster.has_value());
    // Bytes 4 and 5 of the raster command give the width in bytes, low byte first: 208 dots are 26
    // and 0.
    EXPECT_EQ((*raster)[4], c.width / 8 % 256);
    EXPECT_EQ((*raster)[5], c.width / 8 / 256);
    const auto decoded = testing::decode_escpos(*raster, dir);
    ASSERT_EQ(decoded["rasters"].size(), 1u);
    const auto& r = decoded["rasters"][0];
    EXPECT_EQ(r["width"], c.width);
    EXPECT_EQ(r["height"], c.height);
    EXPECT_EQ(r["bands"].get<std::vector<int>>(), c.bands);
    EXPECT_EQ(r["black"], c.black);
  }
}

TEST_F(EscposLogoTest, PhotoDithersLikeTheLanczosReference) {
  testing::TempDir dir;
  auto raster = escpos_logo_raster(image_file("photo.png"), 384);
  ASSERT_TRUE(raster.has_value());
  const auto decoded = testing::decode_escpos(*raster, dir, true);
  const auto& r = decoded["rasters"][0];
  ASSERT_EQ(r["width"], 208);
  ASSERT_EQ(r["height"], 120);
  const double ratio = r["black"].get<double>() / (208.0 * 120.0);
  // The two ditherers need not agree dot by dot, so only the share of black is compared. 0.03 of
  // the 24960 dots is about 749.
  EXPECT_NEAR(ratio, s_photo_black_ratio, 0.03);
  // Rules out a nearly blank raster, which could otherwise match a reference that is itself close
  // to zero.
  EXPECT_GT(ratio, 0.1);
}

TEST_F(EscposLogoTest, NoImageOrOverTheLimitsGivesNoLogo) {
  const auto wide = image_file("wide.png");
  // Fills the cache first, so the end of the test can tell whether a failure threw the entry out.
  ASSERT_TRUE(escpos_logo_raster(wide, 384).has_value());
  const auto conversions = for_test_logo_conversions();
  const std::vector<std::uint8_t> text = {'n', 'o', ' ', 'i', 'm', 'g'};
  // 40 bytes cover the PNG signature and the header chunk, 33 bytes together, but no complete
  // chunk after them. The dimensions can be read while the pixels are missing.
  std::vector<std::uint8_t> truncated(wide.begin(), wide.begin() + 40);
  for (const auto& bytes : {text, std::vector<std::uint8_t>{}, truncated, image_file("huge.png")}) {
    EXPECT_FALSE(escpos_logo_raster(bytes, 384).has_value());
    auto b = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850);
    const auto prologue_size = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850).finish().size();
    b.logo(bytes);
    const auto doc = std::move(b).finish_with_preview();
    // A refused logo leaves no trace: no bytes beyond the prologue and no preview line. The
    // document goes on without it.
    EXPECT_EQ(doc.bytes.size(), prologue_size);
    EXPECT_TRUE(doc.lines.empty());
  }
  // The failures left the cached entry in place.
  EXPECT_TRUE(escpos_logo_raster(wide, 384).has_value());
  // An equal count shows that the failures were not counted and that the last call was answered
  // from the cache.
  EXPECT_EQ(for_test_logo_conversions(), conversions);
}

// Image and width together form the key, and there is room for one entry. The first call converts
// and the second hits; then tall, wide, wide at 576 and wide at 384 each replace the entry, which
// makes five conversions.
TEST_F(EscposLogoTest, CacheKeepsTheLastImageAndWidth) {
  const auto wide = image_file("wide.png");
  const auto tall = image_file("tall.png");
  const auto start = for_test_logo_conversions();
  const auto first = escpos_logo_raster(wide, 384);
  const auto again = escpos_logo_raster(wide, 384);
  EXPECT_EQ(first, again);
  EXPECT_EQ(for_test_logo_conversions(), start + 1);
  (void)escpos_logo_raster(tall, 384);
  (void)escpos_logo_raster(wide, 384);
  (void)escpos_logo_raster(wide, 576);
  (void)escpos_logo_raster(wide, 384);
  EXPECT_EQ(for_test_logo_conversions(), start + 5);

  auto b = EscposBuilder::begin_document(plain_geometry(58), PrintCharset::Cp850);
  b.set_align(1);
  b.logo(wide);
  const auto doc = std::move(b).finish_with_preview();
  ASSERT_EQ(doc.lines.size(), 1u);
  EXPECT_EQ(doc.lines[0].kind, "logo");
  EXPECT_EQ(doc.lines[0].align, 1);
}

}  // namespace
}  // namespace mq::escpos
