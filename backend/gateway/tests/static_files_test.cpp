/*
 * Checks how request paths become files below a site root and how those files are served. Each
 * test builds its own Site, a throwaway folder tree that its destructor removes again, then asks
 * resolve_static_path for the path decision or serve_static for status, body and headers. The tree
 * holds a file outside the root, so a refused escape path cannot be put down to a missing target.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "keys.hpp"
#include "static_files.hpp"

namespace tv {
namespace {
namespace fs = std::filesystem;

struct Site {
  // Process id and random suffix keep parallel test runs out of each other's folder.
  fs::path base = fs::temp_directory_path() / ("tv-site-" + std::to_string(::getpid()) + "-" + random_hex(4));
  // Members are initialised in declaration order, so base must stay above root.
  fs::path root = base / "site";
  Site() {
    fs::create_directories(root / "assets");
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "assets" / "app.js") << "1";
    std::ofstream(base / "secret.txt") << "keys";
    // The link lies inside the root but its target does not, so checking the path text alone would
    // let it through.
    fs::create_symlink(base / "secret.txt", root / "link.txt");
  }
  ~Site() { fs::remove_all(base); }
};

TEST(StaticFiles, ServesFilesAndTheSinglePageForRoutes) {
  Site site;
  EXPECT_EQ(resolve_static_path(site.root, "/assets/app.js"), fs::canonical(site.root / "assets/app.js"));
  // None of these names exists as a file; they get the page, whereas "/missing.js" in the next
  // test gets nothing.
  for (const char* route : {"/", "/join", "/s/ABC123", "/S/ABC123", "/r/0123abcd"})
    EXPECT_EQ(resolve_static_path(site.root, route), fs::canonical(site.root / "index.html")) << route;
  EXPECT_EQ(content_type_for("a.js"), "text/javascript; charset=utf-8");
}

TEST(StaticFiles, NeverLeavesTheRoot) {
  Site site;
  for (const char* bad : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                          "/link.txt", "/missing.js", "/assets%00.js", "relative", "/a\\..\\secret.txt"}) {
    EXPECT_FALSE(resolve_static_path(site.root, bad)) << bad;
  }
  EXPECT_EQ(serve_static(std::nullopt, "/").status, 404u);
  auto unbuilt = serve_static(site.base / "not-built-yet", "/s/ABC123");
  EXPECT_EQ(unbuilt.status, 404u);
  EXPECT_EQ(unbuilt.body, "This site is not built on this server yet.\n");
}

TEST(StaticFiles, TakesThePrecompressedCopyTheBrowserAccepts) {
  Site site;
  std::ofstream(site.root / "assets" / "app.js.br") << "B";
  std::ofstream(site.root / "assets" / "app.js.gz") << "G";
  struct Case {
    const char* accept;
    const char* encoding;  // "" for the plain file
    const char* body;
  };
  // The one-byte bodies show which copy was read. "br" wins even when listed after "gzip", and q=0
  // rules a coding out.
  const Case cases[] = {
      {"gzip, deflate, br", "br", "B"}, {"gzip", "gzip", "G"},    {"br;q=0, gzip", "gzip", "G"},
      {"identity", "", "1"},           {"", "", "1"},             {"GZIP;q=0.5", "gzip", "G"},
      {"br;q=0.0, gzip;q=0", "", "1"},
  };
  for (const auto& c : cases) {
    auto r = serve_static(site.root, "/assets/app.js", c.accept);
    EXPECT_EQ(r.status, 200u) << c.accept;
    EXPECT_EQ(r.body, c.body) << c.accept;
    std::string encoding;
    for (auto& [name, value] : r.headers)
      if (name == "Content-Encoding") encoding = value;
    EXPECT_EQ(encoding, c.encoding) << c.accept;
    EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8") << c.accept;
  }
}

TEST(StaticFiles, KeepsHashedAssetsLongAndThePageFresh) {
  Site site;
  auto header = [](const ApiResponse& r, const std::string& name) {
    for (auto& [n, v] : r.headers)
      if (n == name) return v;
    return std::string();
  };
  EXPECT_EQ(header(serve_static(site.root, "/assets/app.js"), "Cache-Control"), "public, max-age=31536000, immutable");
  for (const char* page : {"/", "/s/ABC123", "/index.html"})
    EXPECT_EQ(header(serve_static(site.root, page), "Cache-Control"), "no-cache") << page;
  // Sent with the plain page too, so a shared cache keeps answers apart by Accept-Encoding.
  EXPECT_EQ(header(serve_static(site.root, "/"), "Vary"), "Accept-Encoding");
}

TEST(StaticFiles, NeverFollowsAPrecompressedLinkOutOfTheRoot) {
  Site site;
  fs::create_symlink(site.base / "secret.txt", site.root / "index.html.gz");
  auto r = serve_static(site.root, "/", "gzip");
  EXPECT_EQ(r.body, "<!doctype html>");
}

}  // namespace
}  // namespace tv
