// Asset table lookup, fallbacks, content types and decompression.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/scheme.hpp"

using namespace tv::shell;

namespace {

// Builds test data with the real encoder, so the tests exercise true Brotli streams. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<std::uint8_t> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  // The size variable goes in as the buffer's capacity and comes back as the number of bytes
  // written, so the buffer is cut to it afterwards.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table: paths sorted, as the generator writes them.
struct Fixture {
  std::vector<std::string> texts = {"<p>about</p>", "js", "<p>docs</p>", "<p>home</p>", "<p>page</p>"};
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<EmbeddedAsset> assets;
  std::vector<std::string_view> global = {"'sha256-global'"};
  std::vector<std::string_view> page_own = {"'sha256-own'"};
  std::vector<PageScriptHashes> pages;
  AssetTable table;
  Fixture() {
    // The paths match texts by index, so a new entry needs a line in both lists at the same sorted
    // position.
    const char* paths[] = {"/about.html", "/assets/app.js", "/docs/index.html", "/index.html", "/page.html"};
    for (auto& t : texts) data.push_back(compress(t));
    // This runs as a second loop, after data has received all its entries, so no later growth can
    // move the elements that the assets are made from.
    for (size_t i = 0; i < texts.size(); ++i) assets.push_back({paths[i], data[i]});
    // The three situations for policy hashes are a page listed without hashes of its own, a page
    // with one, and pages that are not listed at all.
    pages = {{"/about.html", {}}, {"/index.html", page_own}};
    table = {assets, global, pages};
  }
};

TEST(AssetTable, ResolvesExactPathsThenHtmlThenIndexThenThePage) {
  Fixture f;
  struct Case { const char* request; const char* served; };
  // For "/docs" the steps are "/docs", then "/docs.html", then "/docs/index.html", which exists.
  // "/assets/missing.js" fails all three and gets "/index.html".
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/", "/index.html"},                 // the origin's root
      {"", "/index.html"},
      {"/about", "/about.html"},            // ".html" appended
      {"/docs", "/docs/index.html"},        // "/index.html" appended
      {"/docs/", "/docs/index.html"},
      {"/assets/missing.js", "/index.html"},  // unknown: the page, not an error
      {"/ASSETS/app.js", "/index.html"},      // lookup is exact, case included
      {"/assets/app.js/", "/index.html"},
      {"assets/app.js", "/assets/app.js"},    // scheme paths always start at the root
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* hit = resolve_asset(f.table, c.request);
    // The pointer is checked with ASSERT because the next line dereferences it.
    ASSERT_NE(hit, nullptr) << c.request;
    EXPECT_EQ(hit->path, c.served) << "request " << c.request;
  }
}

// Neither find nor get applies the fallbacks: "/page" finds nothing here, although "/page.html" is
// in the table. A missing entry is an empty optional, so it differs from an empty file.
TEST(AssetTable, ExactLookupAndDecompression) {
  Fixture f;
  EXPECT_EQ(f.table.get("/page.html"), "<p>page</p>");
  EXPECT_EQ(f.table.find("/page"), nullptr);
  EXPECT_FALSE(f.table.get("/nope").has_value());
}

TEST(AssetTable, WithoutAPageNothingIsServed) {
  Fixture f;
  // The first two entries are "/about.html" and "/assets/app.js", so the final fallback
  // "/index.html" is missing and the result is null.
  AssetTable no_page{std::span(f.assets).subspan(0, 2), {}, {}};
  EXPECT_EQ(resolve_asset(no_page, "/missing"), nullptr);
}

TEST(AssetTable, PolicyHashesAreGlobalPlusThePagesOwn) {
  Fixture f;
  // The order matters in this comparison: global hashes come first, then those of the page. A page
  // without an entry still gets the global ones.
  EXPECT_EQ(f.table.csp_hashes("/index.html"), (std::vector<std::string>{"'sha256-global'", "'sha256-own'"}));
  EXPECT_EQ(f.table.csp_hashes("/about.html"), (std::vector<std::string>{"'sha256-global'"}));
  EXPECT_EQ(f.table.csp_hashes("/elsewhere.html"), (std::vector<std::string>{"'sha256-global'"}));
}

// Damage has to give an empty optional and not the part decoded so far. The text of 5004
// characters is mostly repetition, with a different ending.
TEST(Brotli, RejectsDamagedAndTruncatedStreams) {
  std::string text(5000, 'x');
  text += "tail";
  auto good = compress(text);
  EXPECT_EQ(brotli_decompress(good), text);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated).has_value());
  auto trailing = good;
  // The stream before this byte is complete and decodes in full, so the decoder also has to check
  // that no input is left over.
  trailing.push_back(0x42);
  EXPECT_FALSE(brotli_decompress(trailing).has_value());
  std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
}

TEST(ContentTypes, ByExtension) {
  struct Case { const char* path; const char* type; };
  // The type depends on the text after the last dot of the last path segment, compared without
  // regard to case. "/archive.tar.gz" is judged by "gz" alone, and an unknown or absent extension
  // gives the generic binary type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DX3ve89h.js", "text/javascript"},
      {"/assets/index-DgZffD63.css", "text/css"},
      {"/assets/inter-latin-wght-normal-Dx4kXJAl.woff2", "font/woff2"},
      {"/assets/libre-baskerville-latin-700-normal-D1DCMXWx.woff", "font/woff"},
      {"/a/B.HTML", "text/html"},
      {"/logo.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},  // a dot in a folder is no extension
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AppScheme, ServesPagesWithPolicyAndOtherFilesWithout) {
  Fixture f;
  AppContext context;
  context.assets = f.table;
  // Only default-src is configured. The expected policy therefore shows script-src being added
  // with 'self', the global hash and the page's own hash.
  context.security.csp = {{"default-src", "'self'"}};
  // The root path is resolved to "/index.html" first, and both the content type and the page's
  // hashes follow from that resolved path and not from the request.
  ServedFile page = serve_app_path(context, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>home</p>");
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.csp, "default-src 'self'; script-src 'self' 'sha256-global' 'sha256-own'");
  ServedFile script = serve_app_path(context, "/assets/app.js");
  EXPECT_EQ(script.content_type, "text/javascript");
  // The policy is absent, not empty, for a file that is not a page.
  EXPECT_FALSE(script.csp.has_value());
}

// The entry is found but its bytes do not decompress, so the answer is status 500 and no fallback
// to another file takes place.
TEST(AppScheme, DamagedEntryIsAServerErrorNotGarbage) {
  std::vector<std::uint8_t> broken = {1, 2, 3};
  EmbeddedAsset assets[] = {{"/index.html", broken}};
  AppContext context;
  context.assets = {assets, {}, {}};
  EXPECT_EQ(serve_app_path(context, "/index.html").status, 500);
}

// After the host, the address may end or go on with a slash or a query. A plain prefix comparison
// would also accept "localhost.example.com", and a port makes it a different origin.
TEST(AppScheme, OnlyOwnPagesCount) {
  EXPECT_EQ(app_url("index.html"), "tavrolin://localhost/index.html");
  EXPECT_EQ(app_url("/index.html"), "tavrolin://localhost/index.html");
  EXPECT_TRUE(is_app_uri("tavrolin://localhost/index.html"));
  EXPECT_TRUE(is_app_uri("tavrolin://localhost"));
  EXPECT_TRUE(is_app_uri("tavrolin://localhost?x#y"));
  EXPECT_FALSE(is_app_uri("tavrolin://localhost.example.com/index.html"));
  EXPECT_FALSE(is_app_uri("tavrolin://localhost:8080/"));
  EXPECT_FALSE(is_app_uri("tavrolin://other/"));
  EXPECT_FALSE(is_app_uri("https://localhost/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

TEST(EmbeddedAssets, GeneratedTableIsSortedCompleteAndIntact) {
  AssetTable table = embedded_assets();
  ASSERT_FALSE(table.assets.empty());
  // The strict comparison rules out duplicate paths as well as wrong order.
  for (size_t i = 1; i < table.assets.size(); ++i) EXPECT_LT(table.assets[i - 1].path, table.assets[i].path);
  for (const EmbeddedAsset& asset : table.assets) {
    EXPECT_EQ(asset.path.front(), '/');
    // Every entry is decompressed once, so a damaged one shows up here and not when it is first
    // requested.
    EXPECT_TRUE(brotli_decompress(asset.brotli).has_value()) << asset.path;
  }
  std::optional<std::string> page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  // The start page has to contain the root element, so an empty or unrelated page would not pass.
  EXPECT_NE(page->find("<div id=\"root\">"), std::string::npos);
}

}  // namespace
