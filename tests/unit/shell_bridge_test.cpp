// Bridge messages, replies and the routing of command requests.
#include <gtest/gtest.h>

#include "shell/bridge.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugin_args.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"

using namespace tv::shell;
using nlohmann::json;

namespace {

// Missing and null arguments both become an empty object, so commands need not tell them apart.
// Arrays and plain texts are refused, and the error names the command because the name was already
// known.
TEST(BridgeMessage, ParsesNameAndArguments) {
  struct Case { const char* text; const char* name; json args; const char* error; };
  const Case cases[] = {
      {R"({"cmd":"save_report","args":{"fileName":"x"}})", "save_report", {{"fileName", "x"}}, ""},
      {R"({"cmd":"quit_app"})", "quit_app", json::object(), ""},
      {R"({"cmd":"quit_app","args":null})", "quit_app", json::object(), ""},
      {R"({"cmd":"x","args":[1]})", "x", nullptr, "invalid args for command `x`: arguments must be an object"},
      {R"({"cmd":"x","args":"text"})", "x", nullptr, "invalid args for command `x`: arguments must be an object"},
      {R"({"cmd":7})", "", nullptr, "invalid command request: missing command name"},
      {R"({"args":{}})", "", nullptr, "invalid command request: missing command name"},
      {R"([1,2])", "", nullptr, "invalid command request: not a JSON object"},
      {R"(not json)", "", nullptr, "invalid command request: not a JSON object"},
      {"", "", nullptr, "invalid command request: not a JSON object"},
  };
  for (const Case& c : cases) {
    ParsedMessage parsed = parse_bridge_message(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.text;
    // Name and arguments are compared only for accepted messages. The null in the args column of
    // the failing cases is a filler and is not checked.
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.name, c.name);
      EXPECT_EQ(parsed.args, c.args);
    }
  }
}

// The second parameter means two things: on success it is finished JSON and is inserted as it is,
// on failure it is plain text that still has to be quoted and escaped.
TEST(BridgeReply, EncodesValuesAndErrorTexts) {
  EXPECT_EQ(encode_bridge_reply(true, "null"), R"({"ok":null})");
  EXPECT_EQ(encode_bridge_reply(true, R"({"a":[1]})"), R"({"ok":{"a":[1]}})");
  // Comparing the parsed value leaves the encoder free to choose how it escapes the quotes.
  EXPECT_EQ(json::parse(encode_bridge_reply(false, "Command \"x\" not found")),
            json({{"err", "Command \"x\" not found"}}));
}

TEST(BridgeScript, CarriesTheLabelAsADataLiteral) {
  std::string script = bridge_script("control");
  EXPECT_NE(script.find("label: \"control\""), std::string::npos);
  // A label can never break out of its string.
  std::string hostile = bridge_script("x\"});alert(1);//</script>\u2028");
  // The raw sequence of x, quote and brace would mean that the string literal ended early. In the
  // escaped form a backslash stands between the x and the quote.
  EXPECT_EQ(hostile.find("x\"}"), std::string::npos);
  EXPECT_NE(hostile.find(R"(label: "x\"});alert(1);//<\/script>\u2028")"), std::string::npos);
}

TEST(ScriptLiteral, EscapesEverythingThatCouldEndAScript) {
  EXPECT_EQ(json_to_script_literal(json{{"a", "</script><b>"}}), R"({"a":"<\/script><b>"})");
  EXPECT_EQ(json_to_script_literal("\u2028\u2029é"), R"("\u2028\u2029\u00e9")");
  EXPECT_EQ(json_to_script_literal(nullptr), "null");
}

// Routing with a stand-in access check and plugin; the real ones are restored.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    mark_main_thread();
    // The access check is global state, so the current one is saved before it is replaced, and
    // TearDown puts it back.
    saved_ = current_access_check();
    set_access_check([](std::string_view command, std::string_view label, bool local) {
      return local && label == "control" && command != "plugin:test|forbidden";
    });
    // The return value says whether the operation is known. True means it was handled, false leads
    // to a "not found" answer, and a thrown ArgumentError becomes a rejection with its text.
    register_plugin("test", [](std::string_view op, CommandRequest& req) {
      if (op == "echo") { req.reply.resolve(req.args); return true; }
      if (op == "throws") throw ArgumentError("bad value for `x`");
      return false;
    });
  }
  void TearDown() override { set_access_check(saved_); }

  struct Answer { bool answered = false; bool ok = false; std::string text; };
  // Sends one request through route_command and returns what was answered by the time that call
  // came back. The defaults describe a permitted request: a local page with the label "control",
  // no arguments and no program hook.
  Answer route(const std::string& name, json args = json::object(), std::string label = "control",
               bool local = true, CommandHook program = nullptr) {
    // The answer is shared with the callback, which may still run when the request is destroyed.
    // The returned copy is made before that, so a command that gave no answer shows up with
    // answered still false.
    auto answer = std::make_shared<Answer>();
    CommandRequest req;
    req.name = name;
    req.args = std::move(args);
    req.label = std::move(label);
    req.local_page = local;
    req.reply = Reply([answer](bool ok, std::string text) { *answer = {true, ok, std::move(text)}; });
    route_command(req, program);
    return *answer;
  }
  AccessCheck saved_;
};

// The check looks at command, label and page origin together, and a refusal is reported before the
// plugin is asked. A name without "|" or with an unregistered plugin passes the check and is then
// not found.
TEST_F(Routing, PluginCommandsPassTheAccessCheckFirst) {
  struct Case { const char* name; const char* label; bool local; bool ok; const char* text; };
  const Case cases[] = {
      {"plugin:test|echo", "control", true, true, R"({"v":1})"},
      {"plugin:test|echo", "overlay", true, false, "Command plugin:test|echo not allowed by ACL"},
      {"plugin:test|echo", "control", false, false, "Command plugin:test|echo not allowed by ACL"},
      {"plugin:test|forbidden", "control", true, false, "Command plugin:test|forbidden not allowed by ACL"},
      {"plugin:test|unknown", "control", true, false, "Command plugin:test|unknown not found"},
      {"plugin:nobody|echo", "control", true, false, "Command plugin:nobody|echo not found"},
      {"plugin:test", "control", true, false, "Command plugin:test not found"},
      {"plugin:test|throws", "control", true, false, "bad value for `x`"},
  };
  for (const Case& c : cases) {
    Answer a = route(c.name, {{"v", 1}}, c.label, c.local);
    EXPECT_TRUE(a.answered) << c.name;
    EXPECT_EQ(a.ok, c.ok) << c.name << " from " << c.label;
    EXPECT_EQ(a.text, c.text) << c.name << " from " << c.label;
  }
}

TEST_F(Routing, WithoutAnAccessCheckPluginCommandsAreNotFound) {
  // Without a check nothing is allowed by default: even the registered echo operation is out of
  // reach, and the answer does not reveal that it exists.
  set_access_check(nullptr);
  Answer a = route("plugin:test|echo");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Command plugin:test|echo not found");
}

// Program commands depend on the page being local, not on the label. The "overlay" label works
// here although the access check of this fixture would refuse it.
TEST_F(Routing, ProgramCommandsGoToTheHookFromOwnPagesOnly) {
  CommandHook program = [](CommandRequest& req) {
    if (req.name == "quit_app") { req.reply.resolve(nullptr); return true; }
    if (req.name == "save_report") {
      // The hook has no error handling of its own. A missing or wrongly typed argument has to
      // leave require_arg and come back as a rejection that names the argument.
      std::string name = require_arg<std::string>(req, "fileName");
      req.reply.resolve(name);
      return true;
    }
    return false;
  };
  EXPECT_EQ(route("quit_app", json::object(), "overlay", true, program).text, "null");
  EXPECT_EQ(route("quit_app", json::object(), "control", false, program).text, "Command quit_app not allowed by ACL");
  EXPECT_EQ(route("no_such", json::object(), "control", true, program).text, "Command no_such not found");
  // A missing hook gives the same answer as a hook that returns false.
  EXPECT_EQ(route("no_such", json::object(), "control", true, nullptr).text, "Command no_such not found");
  Answer missing = route("save_report", json::object(), "control", true, program);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("fileName"), std::string::npos);
  EXPECT_NE(missing.text.find("save_report"), std::string::npos);
  Answer wrong_type = route("save_report", {{"fileName", 5}}, "control", true, program);
  EXPECT_FALSE(wrong_type.ok);
  EXPECT_NE(wrong_type.text.find("fileName"), std::string::npos);
}

// Copies share one answer, so it does not matter which copy speaks first or which of them is asked
// whether an answer was given.
TEST(Reply, OnlyTheFirstAnswerCounts) {
  mark_main_thread();
  int calls = 0;
  std::string last;
  Reply reply([&](bool, std::string text) { ++calls; last = text; });
  Reply copy = reply;
  copy.resolve("first");
  reply.reject("second");
  copy.resolve("third");
  EXPECT_EQ(calls, 1);
  // The callback receives JSON text, so the resolved string arrives with its quotes.
  EXPECT_EQ(last, "\"first\"");
  EXPECT_TRUE(reply.answered());
  Reply none;
  none.resolve(1);  // an empty reply is inert
  EXPECT_FALSE(none.answered());
}

TEST(Reply, ADroppedReplyRejectsInsteadOfHanging) {
  mark_main_thread();
  std::vector<std::pair<bool, std::string>> answers;
  {
    Reply reply([&](bool ok, std::string text) { answers.push_back({ok, text}); });
    // Two copies die at the end of this block, yet one rejection is expected. It belongs to the
    // last copy, since an earlier one may still leave somebody who can answer.
    Reply copy = reply;
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_EQ(answers[0].second, "the command ended without an answer");
  {
    Reply answered([&](bool ok, std::string text) { answers.push_back({ok, text}); });
    // This adds the second entry, so a total of 2 means that the destructor stayed silent.
    answered.resolve(true);
  }
  EXPECT_EQ(answers.size(), 2u) << "an answered reply is not answered again";
}

// The JSON library throws when it has to write a string that is not valid UTF-8. The page still
// needs an answer, so the failure has to be turned into some text, whose wording is left open
// here.
TEST(Reply, InvalidUtf8IsAnsweredNotThrown) {
  mark_main_thread();
  std::string text;
  Reply reply([&](bool, std::string t) { text = t; });
  EXPECT_NO_THROW(reply.resolve(std::string("\xff\xfe")));
  EXPECT_FALSE(text.empty());
}

// One launch is a single line with the arguments and the working directory. The path and the
// non-ASCII argument must survive the round trip unchanged.
TEST(SingleInstanceMessage, RoundTripsAndRejectsMalformedLines) {
  using namespace single_instance_detail;
  std::string line = encode_launch({"/usr/bin/tavrolin", "--x", "ü"}, "/home/t");
  auto decoded = decode_launch(line);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->first, (std::vector<std::string>{"/usr/bin/tavrolin", "--x", "ü"}));
  EXPECT_EQ(decoded->second, "/home/t");
  // Both fields have to be present with the right types, down to each list element. Text that is
  // not JSON gives an empty optional and does not throw.
  for (const char* bad : {"", "{}", "[]", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})",
                          R"({"args":[],"cwd":5})", "garbage"})
    EXPECT_FALSE(decode_launch(bad).has_value()) << bad;
  EXPECT_EQ(socket_path("/run/user/1000", "app.tavrolin.varozezeda14"),
            "/run/user/1000/app.tavrolin.varozezeda14.instance");
}

}  // namespace

#include "shell/page_guard.hpp"

namespace {

// The two blank addresses are matched as whole strings, so "about:config" is refused. A blob
// address is refused even when its inner origin is the application's own, because its scheme is
// what counts.
TEST(PageGuard, OnlyOwnPagesAndBlankFramesMayBeShown) {
  for (const char* ok : {"tavrolin://localhost/index.html", "tavrolin://localhost/?x=1", "about:blank", "about:srcdoc"})
    EXPECT_TRUE(tv::shell::may_navigate_to(ok)) << ok;
  for (const char* refused : {"https://example.com/", "http://127.0.0.1:54321/", "file:///etc/passwd",
                              "data:text/html,x", "javascript:alert(1)", "tavrolin://evil/", "blob:tavrolin://localhost/x",
                              "about:config", ""})
    EXPECT_FALSE(tv::shell::may_navigate_to(refused)) << refused;
}

TEST(PageGuard, OnlyWebAndMailAddressesGoToTheSystem) {
  for (const char* ok : {"https://example.com/", "http://example.com/", "mailto:teacher@example.com"})
    EXPECT_TRUE(tv::shell::is_external_link(ok)) << ok;
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "tavrolin://localhost/", "smb://host/share",
                              "data:text/html,x", "HTTPS://example.com/"})
    EXPECT_FALSE(tv::shell::is_external_link(refused)) << refused;
}

}  // namespace
