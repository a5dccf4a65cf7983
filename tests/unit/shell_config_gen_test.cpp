// The configuration generator puts the build settings' origins into the
// policy and refuses anything that is not a plain origin.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Generated {
  int exit_code;
  std::string source;
};

Generated generate(const std::string& settings_json) {
  fs::path dir = fs::temp_directory_path() / ("tv-gen-config-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path settings = dir / "build-settings.json", out = dir / "out.cpp";
  fs::remove(out);
  if (!settings_json.empty()) std::ofstream(settings) << settings_json;
  else fs::remove(settings);
  std::string command = std::string("'") + TV_GEN_CONFIG + "' '" TV_SOURCE_DIR "/config/app.json' '" +
                        settings.string() + "' '" + out.string() + "' 2>/dev/null";
  int status = std::system(command.c_str());
  std::stringstream text;
  if (std::ifstream in(out); in) text << in.rdbuf();
  fs::remove_all(dir);
  return {WEXITSTATUS(status), text.str()};
}

TEST(ConfigGenerator, PolicyNamesTheConfiguredOriginsWithTheirSocketForm) {
  Generated g = generate(R"({"backendOrigin":"https://api.example.org","studentOrigin":"https://students.example.org:8443",
                            "publishableKey":"k","expectedBackendOrigin":"x","expectedStudentOrigin":"y"})");
  ASSERT_EQ(g.exit_code, 0);
  EXPECT_NE(g.source.find("'self' ipc: http://ipc.localhost https://students.example.org:8443 "
                          "https://api.example.org wss://api.example.org"),
            std::string::npos);
}

TEST(ConfigGenerator, FallsBackToTheLoopbackBackendWithoutSettings) {
  Generated g = generate("");
  ASSERT_EQ(g.exit_code, 0);
  EXPECT_NE(g.source.find("http://127.0.0.1:54323 http://127.0.0.1:54321 ws://127.0.0.1:54321"), std::string::npos);
}

TEST(ConfigGenerator, RefusesOriginsThatAreNotPlainOrigins) {
  for (const char* origin : {"http://x.example; script-src *", "https://api.example.org/", "ftp://x.example",
                             "https://api.example.org/path", "https://a b", "javascript:alert(1)", ""}) {
    std::string settings = std::string(R"({"backendOrigin":")") + origin + R"(","studentOrigin":"https://s.example"})";
    EXPECT_NE(generate(settings).exit_code, 0) << origin;
  }
  EXPECT_NE(generate("{not json").exit_code, 0);
  EXPECT_NE(generate(R"({"studentOrigin":"https://s.example"})").exit_code, 0);
}

}  // namespace
