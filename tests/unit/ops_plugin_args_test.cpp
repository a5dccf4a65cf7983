// Argument readers of the shell commands: what they accept, and errors that name the argument
// and the command.
#include <gtest/gtest.h>

#include <limits>

#include "shell/plugin_args.hpp"

namespace {

using nlohmann::json;
using namespace tv::shell;

// Builds command requests by hand and passes them to the argument readers, checking either the
// value read or the full error text. The command name is fixed, so it recurs in the expected
// messages even where the argument has nothing to do with window sizes. The label stands for the
// calling window and matters only to the target window reader, which falls back to it.
CommandRequest request(json args, std::string label = "overlay") {
  CommandRequest req;
  req.name = "plugin:window|set_size";
  req.args = std::move(args);
  req.label = std::move(label);
  return req;
}

// Returns an empty text when nothing was thrown, so a reader that wrongly accepts a value fails
// the comparison. Other exception types pass through and fail the test.
std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const ArgumentError& e) {
    return e.what();
  }
  return "";
}

TEST(OpsPluginArgs, WholeNumbersWithinTheirRange) {
  constexpr std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
  struct Case {
    json value;
    std::optional<std::int64_t> read;  // nullopt: refused
    std::string error;
  };
  // The large values guard against silent wrapping: cut to 32 bits, 4294967296 would become 0, and
  // 18446744073709551615 read as signed would become -1, both within range. A float passes if it
  // is whole, and null counts as a missing key.
  const std::vector<Case> cases = {
      {0, 0, ""},
      {-5, -5, ""},
      {i32max, i32max, ""},
      {i32min, i32min, ""},
      {12.0, 12, ""},
      {json::parse("4294967296"), std::nullopt,
       "4294967296 is out of range -2147483648 to 2147483647"},
      {json::parse("18446744073709551615"), std::nullopt,
       "18446744073709551615 is out of range -2147483648 to 2147483647"},
      {-2147483649LL, std::nullopt, "-2147483649 is out of range -2147483648 to 2147483647"},
      {1e300, std::nullopt, "1e+300 is out of range -2147483648 to 2147483647"},
      {2.5, std::nullopt, "expected a whole number, got 2.5"},
      {"7", std::nullopt, "expected a whole number, got a string"},
      {true, std::nullopt, "expected a whole number, got a boolean"},
      {nullptr, std::nullopt, "command plugin:window|set_size missing required key width"},
  };
  for (const auto& c : cases) {
    const auto req = request({{"width", c.value}});
    if (c.read) {
      EXPECT_EQ(args::integer(req, "width", i32min, i32max), *c.read) << c.value;
    } else {
      EXPECT_EQ(error_of([&] { args::integer(req, "width", i32min, i32max); }),
                "invalid args `width` for command `plugin:window|set_size`: " + c.error)
          << c.value;
    }
  }
  EXPECT_EQ(error_of([&] { args::integer(request(json::object()), "width", 0, 1); }),
            "invalid args `width` for command `plugin:window|set_size`: command "
            "plugin:window|set_size missing required key width");
}

TEST(OpsPluginArgs, BooleansTextsAndTheTargetWindow) {
  EXPECT_TRUE(args::boolean(request({{"value", true}}), "value"));
  EXPECT_EQ(error_of([] {
              args::boolean(request({{"value", 1}}), "value");
            }),
            "invalid args `value` for command `plugin:window|set_size`: expected a boolean, got 1");
  EXPECT_EQ(args::text(request({{"event", "lab:state"}}), "event"), "lab:state");
  EXPECT_EQ(error_of([] {
              args::text(request({{"event", json::array()}}), "event");
            }),
            "invalid args `event` for command `plugin:window|set_size`: expected a text, got a "
            "array");

  EXPECT_EQ(args::target_label(request({{"label", "control"}})), "control");
  // Absent and null both mean the calling window, but a label of the wrong type must be an error
  // and not quietly act on the caller.
  EXPECT_EQ(args::target_label(request(json::object())), "overlay") << "the calling window";
  EXPECT_EQ(args::target_label(request({{"label", nullptr}})), "overlay");
  EXPECT_NE(error_of([] { args::target_label(request({{"label", 3}})); }), "");
}

}  // namespace
