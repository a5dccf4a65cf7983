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
  fs::path base = fs::temp_directory_path() / ("tv-site-" + std::to_string(::getpid()) + "-" + random_hex(4));
  fs::path root = base / "site";
  Site() {
    fs::create_directories(root / "assets");
    std::ofstream(root / "index.html") << "<!doctype html>";
    std::ofstream(root / "assets" / "app.js") << "1";
    std::ofstream(base / "secret.txt") << "keys";
    fs::create_symlink(base / "secret.txt", root / "link.txt");
  }
  ~Site() { fs::remove_all(base); }
};

TEST(StaticFiles, ServesFilesAndTheSinglePageForRoutes) {
  Site site;
  EXPECT_EQ(resolve_static_path(site.root, "/assets/app.js"), fs::canonical(site.root / "assets/app.js"));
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
}

}  // namespace
}  // namespace tv
