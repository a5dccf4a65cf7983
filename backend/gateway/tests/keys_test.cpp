/*
 * Runs load_or_create_keys against real files in a temporary folder: the first call creates the
 * keys, later calls must return the same ones, a damaged file must survive untouched, and loose
 * permissions must be tightened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "keys.hpp"

namespace tv {
namespace {
namespace fs = std::filesystem;

// The path is initialised before the constructor body creates the folder. The destructor also runs
// when an ASSERT leaves the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tv-keys-" + std::to_string(::getpid()) + "-" + random_hex(4));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Keys, FirstStartCreatesAPrivateFileAndLaterStartsReadTheSameKeys) {
  TempDir dir;
  auto file = (dir.path / "keys.json").string();
  Keys first = load_or_create_keys(file);
  EXPECT_TRUE(keys_well_formed(first));
  EXPECT_EQ(first.publishable_key.size(), 46u);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Keys again = load_or_create_keys(file);
  EXPECT_EQ(again.jwt_secret, first.jwt_secret);
  EXPECT_EQ(again.publishable_key, first.publishable_key);
  EXPECT_NE(generate_keys().jwt_secret, first.jwt_secret);
}

TEST(Keys, ADamagedFileIsRefusedNotReplaced) {
  TempDir dir;
  auto file = (dir.path / "keys.json").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load.
  std::ofstream(file) << R"({"jwt_secret": "short", "publishable_key": 5})";
  EXPECT_THROW(load_or_create_keys(file), std::runtime_error);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("short"), std::string::npos);
}

TEST(Keys, AFileOthersCanReadIsNarrowedTo0600) {
  TempDir dir;
  auto file = (dir.path / "keys.json").string();
  // Creates a valid file, so that the second load meets an existing one with mode 0644.
  Keys k = load_or_create_keys(file);
  ::chmod(file.c_str(), 0644);
  load_or_create_keys(file);
  struct stat st{};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tv
