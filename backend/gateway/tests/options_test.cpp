/*
 * Feeds command lines to parse_options and checks the resulting fields or the exact error message.
 * Two tests also pass the options through allowed_origins into OriginPolicy, because the listeners
 * given on the command line decide which browser origins are accepted.
 */
#include <gtest/gtest.h>

#include "http_util.hpp"
#include "options.hpp"

namespace tv {
namespace {

// Puts a program name in front, as argv has one. The array has no closing null pointer, so
// parse_options must stop at argc.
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
  // The second origin follows from --student-listen; the other two are allowed although no option
  // here names them.
  for (const char* ok : {"tavrolin://localhost", "http://127.0.0.1:55423", "http://localhost:5173"})
    EXPECT_TRUE(origins.allowed(ok)) << ok;
  // The second entry is an allowed origin with more text after its port, so a prefix match would
  // wrongly accept it.
  for (const char* bad : {"tavrolin://evil", "http://127.0.0.1:55423.evil.example", "https://example.com", "null", ""})
    EXPECT_FALSE(origins.allowed(bad)) << bad;
}

TEST(Options, ServesTheBrowserVariantAndForwardsMailWhenAsked) {
  // Short values such as k and x are enough, since parsing neither opens the key file nor connects
  // to the database.
  auto parsed = parse({"--keys", "k", "--pg", "x", "--web-listen", "127.0.0.1:55422", "--web-root", "/web",
                       "--mail-upstream", "127.0.0.1:55424"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& o = std::get<Options>(parsed);
  EXPECT_EQ(o.web_host, "127.0.0.1");
  EXPECT_EQ(o.web_port, 55422);
  EXPECT_EQ(o.web_root, "/web");
  EXPECT_EQ(o.mail_host, "127.0.0.1");
  EXPECT_EQ(o.mail_port, 55424);
  OriginPolicy origins(allowed_origins(o));
  EXPECT_TRUE(origins.allowed("http://127.0.0.1:55422"));
  EXPECT_TRUE(origins.allowed("http://localhost:55422"));
  // Without a browser-variant listener its port is nobody's origin.
  auto plain = parse({"--keys", "k", "--pg", "x"});
  EXPECT_FALSE(OriginPolicy(allowed_origins(std::get<Options>(plain))).allowed("http://127.0.0.1:0"));
}

TEST(Options, SaysWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // 54321 has no host part, and 70000 is above 65535, the highest port. With --keys alone the
  // missing value is reported rather than the missing --pg, so reading errors come before the
  // check for required options. The two web options are tried one at a time, because either
  // without the other is an error.
  const Case cases[] = {
      {{"--pg", "x"}, "--keys is required"},
      {{"--keys", "k"}, "--pg is required"},
      {{"--keys", "k", "--pg", "x", "--listen", "54321"}, "--listen takes host:port, got 54321"},
      {{"--keys", "k", "--pg", "x", "--listen", "127.0.0.1:70000"}, "--listen takes host:port, got 127.0.0.1:70000"},
      {{"--keys", "k", "--pg", "x", "--verbose", "1"}, "unknown option --verbose"},
      {{"--keys"}, "--keys needs a value"},
      {{"--keys", "k", "--pg", "x", "--web-listen", "127.0.0.1:1"}, "--web-listen and --web-root go together"},
      {{"--keys", "k", "--pg", "x", "--web-root", "/w"}, "--web-listen and --web-root go together"},
      {{"--keys", "k", "--pg", "x", "--mail-upstream", "nope"}, "--mail-upstream takes host:port, got nope"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    // ASSERT stops the test here, since std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << c.message;
    EXPECT_EQ(std::get<OptionsError>(parsed).message, c.message);
  }
}

}  // namespace
}  // namespace tv
