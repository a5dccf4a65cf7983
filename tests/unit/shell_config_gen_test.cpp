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

// What one generator run left behind. An empty source means that no output was written or that it
// had no text.
struct Generated {
  int exit_code;
  std::string source;
  std::string errors;
};

// A file that cannot be opened gives an empty string, not an error, so a run that wrote nothing
// can still be examined.
std::string read_text(const fs::path& path) {
  std::stringstream text;
  if (std::ifstream in(path); in) text << in.rdbuf();
  return text.str();
}

// Runs the real generator as a child process. An empty argument means that no settings file exists
// at all, which differs from a file with bad content. The process id keeps parallel test processes
// apart, but calls within one process share the folder and must not overlap.
Generated generate(const std::string& settings_json) {
  fs::path dir = fs::temp_directory_path() / ("tv-gen-config-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path settings = dir / "build-settings.json", out = dir / "out.cpp", errors = dir / "errors.txt";
  // Without this, output left in the folder could pass for the result of a run that refused its
  // settings.
  fs::remove(out);
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // the command starts.
  if (!settings_json.empty()) std::ofstream(settings) << settings_json;
  else fs::remove(settings);
  std::string command = std::string("'") + TV_GEN_CONFIG + "' '" TV_SOURCE_DIR "/config/app.json' '" +
                        settings.string() + "' '" + out.string() + "' 2>'" + errors.string() + "'";
  int status = std::system(command.c_str());
  // The status from system() packs more than the exit code, so it has to be unpacked. Both files
  // are read here because the next line deletes them.
  Generated g{WEXITSTATUS(status), read_text(out), read_text(errors)};
  fs::remove_all(dir);
  return g;
}

// The origins are pasted in without JSON escaping, so they must not contain quotes or backslashes.
std::string settings_with(const std::string& backend, const std::string& student) {
  return R"({"backendOrigin":")" + backend + R"(","studentOrigin":")" + student + R"("})";
}

TEST(ConfigGenerator, PolicyNamesTheConfiguredOriginsWithTheirSocketForm) {
  Generated g = generate(R"({"backendOrigin":"https://api.example.org","studentOrigin":"https://students.example.org:8443",
                            "publishableKey":"k","expectedBackendOrigin":"x","expectedStudentOrigin":"y"})");
  ASSERT_EQ(g.exit_code, 0);
  // The student origin comes before the backend, and only the backend gets a socket form: https
  // becomes wss. A port, here 8443, is kept.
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
  // The first entry matters most: a semicolon ends a policy directive, so the text after it would
  // become a script-src of its own.
  for (const char* origin : {"http://x.example; script-src *", "https://api.example.org/", "ftp://x.example",
                             "https://api.example.org/path", "https://a b", "javascript:alert(1)", ""}) {
    std::string settings = std::string(R"({"backendOrigin":")") + origin + R"(","studentOrigin":"https://s.example"})";
    EXPECT_NE(generate(settings).exit_code, 0) << origin;
  }
  EXPECT_NE(generate("{not json").exit_code, 0);
  // Valid JSON that lacks the backend origin is refused too; the loopback fallback is for a
  // missing file.
  EXPECT_NE(generate(R"({"studentOrigin":"https://s.example"})").exit_code, 0);
}

// The settings step refuses plain http to another host; a hand-written file must not get it past the
// generator into the policy, and the refusal reads the same.
TEST(ConfigGenerator, RefusesPlainHttpToAnotherHostWithTheSettingsStepsWords) {
  const std::string words = "must use https (plain http is allowed only for a loopback host such as 127.0.0.1)";
  // Ties the wording to the settings script, so changing the message there alone fails here.
  ASSERT_NE(read_text(TV_SOURCE_DIR "/scripts/setup-env.mjs").find(words), std::string::npos);
  // The last pair starts with a loopback name but is another host, so comparing only the start of
  // the host would wrongly accept it.
  for (const auto& [backend, student] : {std::pair{"http://api.example.org", "https://s.example"},
                                         {"https://api.example.org", "http://students.example.org:8080"},
                                         {"http://10.0.0.5:54321", "https://s.example"},
                                         {"http://localhost.example.org", "https://s.example"}}) {
    Generated g = generate(settings_with(backend, student));
    EXPECT_NE(g.exit_code, 0) << backend << " " << student;
    EXPECT_NE(g.errors.find(words), std::string::npos) << g.errors;
    EXPECT_EQ(g.source, "");
  }
}

TEST(ConfigGenerator, AcceptsPlainHttpToThisMachine) {
  for (const char* origin : {"http://127.0.0.1:54321", "http://localhost:5173", "http://127.0.0.2"}) {
    Generated g = generate(settings_with(origin, "https://s.example"));
    EXPECT_EQ(g.exit_code, 0) << origin << ": " << g.errors;
    EXPECT_NE(g.source.find(std::string("ws://") + (origin + 7)), std::string::npos) << origin;
  }
}

}  // namespace
