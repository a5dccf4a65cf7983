#pragma once
// Argument readers for plugin commands whose shapes nlohmann's own conversions would accept too
// loosely (a 2^40 silently cut to 32 bits, a byte value of 300 wrapped to 44).
#include <cstdint>
#include <optional>
#include <string>

#include "shell/commands.hpp"

namespace tv::shell::args {

[[noreturn]] void fail(const CommandRequest& req, const char* key, const std::string& why);

// args[key], which must be there and not null.
const nlohmann::json& required(const CommandRequest& req, const char* key);

// The window a command addresses: its `label` argument, else the calling window.
std::string target_label(const CommandRequest& req);

bool boolean(const CommandRequest& req, const char* key);
std::string text(const CommandRequest& req, const char* key);
// A whole number within [min, max].
std::int64_t integer(const CommandRequest& req, const char* key, std::int64_t min,
                     std::int64_t max);

}  // namespace tv::shell::args

namespace tv::shell {

// Reads args[key] as T, or throws ArgumentError naming the argument and the
// command ("invalid args `fileName` for command `save_report`: ...").
template <typename T>
T require_arg(const CommandRequest& req, const char* key) {
  const nlohmann::json& value = args::required(req, key);
  try {
    return value.get<T>();
  } catch (const nlohmann::json::exception& e) {
    args::fail(req, key, e.what());
  }
}

}  // namespace tv::shell
