// The embedder builds the table from the front end it is given, and stops the
// build when that front end is not built, instead of embedding anything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The result of one embedder run. wrote tells whether the output file existed afterwards, whatever
// the exit code.
struct Embedded {
  int exit_code;
  bool wrote;
  std::string errors;
};

std::string read_text(const fs::path& path) {
  std::stringstream text;
  if (std::ifstream in(path); in) text << in.rdbuf();
  return text.str();
}

// Runs the real embedder on the given folder, with its output and error text in a work folder
// named after the process.
Embedded embed(const fs::path& front_end) {
  fs::path dir = fs::temp_directory_path() / ("tv-embed-assets-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path out = dir / "embedded.cpp", errors = dir / "errors.txt";
  std::string command = std::string("'") + TV_EMBED_ASSETS + "' '" + front_end.string() + "' '" + out.string() +
                        "' 2>'" + errors.string() + "'";
  int status = std::system(command.c_str());
  // The file check and the error text must be taken before the work folder is removed below.
  Embedded result{WEXITSTATUS(status), fs::exists(out), read_text(errors)};
  fs::remove_all(dir);
  return result;
}

TEST(EmbedTool, StopsWhenTheFrontEndIsNotBuilt) {
  // Named differently from the work folder in embed, whose cleanup would otherwise delete the
  // input as well.
  fs::path empty = fs::temp_directory_path() / ("tv-embed-empty-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  Embedded e = embed(empty);
  fs::remove_all(empty);
  EXPECT_NE(e.exit_code, 0);
  EXPECT_FALSE(e.wrote);
  // The message has to give both the cause and the command that cures it.
  EXPECT_NE(e.errors.find("has no index.html: the front end is not built"), std::string::npos) << e.errors;
  EXPECT_NE(e.errors.find("npm run build:web"), std::string::npos) << e.errors;
}

TEST(EmbedTool, EmbedsTheFolderItIsGiven) {
  Embedded e = embed(TV_SOURCE_DIR "/tests/fixtures/web");
  EXPECT_EQ(e.exit_code, 0) << e.errors;
  // Checks that a table was written, not what it holds.
  EXPECT_TRUE(e.wrote);
}

}  // namespace
