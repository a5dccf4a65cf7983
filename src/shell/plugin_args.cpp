/*
 * Checks one argument of a plugin command and either returns it typed or throws ArgumentError
 * through fail(). The readers for booleans, texts and whole numbers go through required(), so
 * absent and null keys end the same way; target_label() does its own lookup because there the
 * argument may be left out.
 */
#include "shell/plugin_args.hpp"

namespace tv::shell::args {

void fail(const CommandRequest& req, const char* key, const std::string& why) {
  throw ArgumentError(std::string("invalid args `") + key + "` for command `" + req.name +
                      "`: " + why);
}

const nlohmann::json& required(const CommandRequest& req, const char* key) {
  auto it = req.args.find(key);
  if (it == req.args.end() || it->is_null())
    fail(req, key, "command " + req.name + " missing required key " + key);
  return *it;
}

std::string target_label(const CommandRequest& req) {
  auto it = req.args.find("label");
  if (it == req.args.end() || it->is_null()) return req.label;
  if (!it->is_string()) fail(req, "label", "expected a window label (text)");
  return it->get<std::string>();
}

bool boolean(const CommandRequest& req, const char* key) {
  const auto& value = required(req, key);
  if (!value.is_boolean()) fail(req, key, "expected a boolean, got " + value.dump());
  return value.get<bool>();
}

std::string text(const CommandRequest& req, const char* key) {
  const auto& value = required(req, key);
  if (!value.is_string())
    fail(req, key, "expected a text, got a " + std::string(value.type_name()));
  return value.get<std::string>();
}

std::int64_t integer(const CommandRequest& req, const char* key, std::int64_t min,
                     std::int64_t max) {
  const auto& value = required(req, key);
  const auto out_of_range = [&] {
    fail(req, key,
         value.dump() + " is out of range " + std::to_string(min) + " to " + std::to_string(max));
  };
  std::int64_t number = 0;
  // Tested before is_number_integer(), which is also true for unsigned values. Comparing as
  // unsigned keeps a value above the int64 range from turning negative in the cast; with max 255,
  // a 300 stops here.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) out_of_range();
    number = static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // Written as a negation so that NaN fails too. The bound stays below 2^63 (about 9.22e18)
    // because casting a double outside the int64 range is undefined.
    if (!(d >= -9.0e18 && d <= 9.0e18)) out_of_range();
    // 3.0 survives the round trip and passes as 3; 3.5 comes back as 3 and is refused.
    if (d != static_cast<double>(static_cast<std::int64_t>(d)))
      fail(req, key, "expected a whole number, got " + value.dump());
    number = static_cast<std::int64_t>(d);
  } else {
    fail(req, key, "expected a whole number, got a " + std::string(value.type_name()));
  }
  if (number < min || number > max) out_of_range();
  return number;
}

}  // namespace tv::shell::args
