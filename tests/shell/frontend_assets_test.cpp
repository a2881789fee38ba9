// The embedded page: what it declares, and that every file comes back whole.
#include <gtest/gtest.h>

#include <string>

#include "shell/frontend_assets.hpp"

namespace mq {
namespace {

// Checks the page files embedded in the program through load_frontend_file(), whose result is an
// error, an absent file or a body with its content type. page() fetches the start page; the tests
// search its HTML and follow its script paths back through the same loader. Others go below the
// loader to brotli_decompress() and content_type_for(), to cover damaged data, the size limit and
// the choice of type.
std::string page() {
  auto file = load_frontend_file("/index.html");
  EXPECT_TRUE(file.ok());
  // The ASSERT macros need a void function, so a failed load is recorded above and gives empty
  // text, on which the callers' searches then fail too.
  if (!file.ok() || !file.value()) return {};
  return file.value()->body;
}

TEST(FrontendAssets, ThePageDeclaresLanguageIconColourTitleAndTheAppElement) {
  const std::string html = page();
  for (const char* part : {"<html lang=\"es\">", "<meta charset=\"UTF-8\"",
                           "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\"",
                           "<meta name=\"theme-color\" content=\"#0f2742\"",
                           "<title>Merquelia Desktop</title>", "<div id=\"app\"></div>",
                           "<script type=\"module\""}) {
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  }
  auto root = load_frontend_file("/");
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root.value());
  EXPECT_EQ(root.value()->body, html);
  EXPECT_EQ(root.value()->content_type, "text/html; charset=utf-8");
}

TEST(FrontendAssets, EveryFileThePageLoadsIsEmbedded) {
  const std::string html = page();
  int scripts = 0;
  for (std::size_t at = html.find("src=\"/"); at != std::string::npos;
       at = html.find("src=\"/", at + 1)) {
    // In src="/app.js" the slash sits 5 characters after the s, so the path comes out as
    // "/app.js", with the leading slash the loader requires.
    const std::size_t start = at + 5;
    const std::string path = html.substr(start, html.find('"', start) - start);
    SCOPED_TRACE(path);
    auto file = load_frontend_file(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value());
    EXPECT_EQ(file.value()->content_type, "text/javascript; charset=utf-8");
    EXPECT_FALSE(file.value()->body.empty());
    ++scripts;
  }
  // Also fails when the search finds no script at all, a case in which the loop would have checked
  // nothing.
  EXPECT_EQ(scripts, 1);
  auto icon = load_frontend_file("/favicon.svg");
  ASSERT_TRUE(icon.ok() && icon.value());
  EXPECT_EQ(icon.value()->content_type, "image/svg+xml");
}

TEST(FrontendAssets, EveryEmbeddedFileDecompresses) {
  ASSERT_FALSE(frontend_files().empty());
  for (const auto& f : frontend_files()) {
    SCOPED_TRACE(f.path);
    EXPECT_TRUE(f.path.starts_with("/"));
    // Works on the stored bytes directly, so a damaged file is found even if the page does not
    // name it.
    auto body = brotli_decompress(f.data);
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_FALSE(body.value().empty());
  }
}

TEST(FrontendAssets, UnknownPathsAreAbsentNotErrors) {
  // Paths are compared exactly: letter case, the leading slash and a trailing slash all count.
  // Absence is a successful result holding no file.
  for (const char* path : {"/nope.js", "", "/index.html/", "/INDEX.HTML", "index.html",
                           "/../index.html"}) {
    SCOPED_TRACE(path);
    auto file = load_frontend_file(path);
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(file.value().has_value());
  }
}

TEST(FrontendAssets, ContentTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // A dot counts only in the last path segment, so "/dir.v2/noext" has no extension and gets the
  // general type. Case counts as well, which is why ".JS" gets it too.
  const Case cases[] = {
      {"/a/b.css", "text/css; charset=utf-8"},
      {"/x.woff2", "font/woff2"},
      {"/images/delivery-platforms/rappi.png", "image/png"},
      {"/assets/index-DvR8wV_c.js", "text/javascript; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/noext", "application/octet-stream"},
      {"/x.JS", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(FrontendAssets, DamagedOrOversizedDataIsRefused) {
  const auto& first = frontend_files().front();
  const std::string data(first.data);
  // Half a stream is refused, and so are extra bytes after a complete one.
  EXPECT_FALSE(brotli_decompress(data.substr(0, data.size() / 2)).ok());
  EXPECT_FALSE(brotli_decompress(data + "garbage").ok());
  EXPECT_FALSE(brotli_decompress("\xff\xff\xff\xff").ok());
  auto whole = brotli_decompress(data);
  ASSERT_TRUE(whole.ok());
  // The second argument caps the decompressed size and is inclusive: for a body of N bytes, N - 1
  // is refused and N is accepted.
  EXPECT_FALSE(brotli_decompress(data, whole.value().size() - 1).ok());
  EXPECT_TRUE(brotli_decompress(data, whole.value().size()).ok());
}

}  // namespace
}  // namespace mq
