#include <gtest/gtest.h>

#include "http_util.hpp"
#include "options.hpp"

namespace tv {
namespace {

std::variant<Options, OptionsError> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tv-gateway");
  return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(Options, ReadsTheCommandLineOfTheBackendScript) {
  auto parsed = parse({"--keys", "/d/keys.json", "--listen", "127.0.0.1:55421", "--student-listen", "127.0.0.1:55423",
                       "--pg", "host=/d/pg/run port=55429 dbname=tavrolin user=authenticator", "--student-root", "/site"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& o = std::get<Options>(parsed);
  EXPECT_EQ(o.listen_port, 55421);
  EXPECT_EQ(o.student_port, 55423);
  EXPECT_EQ(o.student_root, "/site");
  OriginPolicy origins(allowed_origins(o));
  for (const char* ok : {"tavrolin://localhost", "http://127.0.0.1:55423", "http://localhost:5173"})
    EXPECT_TRUE(origins.allowed(ok)) << ok;
  for (const char* bad : {"tavrolin://evil", "http://127.0.0.1:55423.evil.example", "https://example.com", "null", ""})
    EXPECT_FALSE(origins.allowed(bad)) << bad;
}

TEST(Options, SaysWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--pg", "x"}, "--keys is required"},
      {{"--keys", "k"}, "--pg is required"},
      {{"--keys", "k", "--pg", "x", "--listen", "54321"}, "--listen takes host:port, got 54321"},
      {{"--keys", "k", "--pg", "x", "--listen", "127.0.0.1:70000"}, "--listen takes host:port, got 127.0.0.1:70000"},
      {{"--keys", "k", "--pg", "x", "--verbose", "1"}, "unknown option --verbose"},
      {{"--keys"}, "--keys needs a value"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << c.message;
    EXPECT_EQ(std::get<OptionsError>(parsed).message, c.message);
  }
}

}  // namespace
}  // namespace tv
