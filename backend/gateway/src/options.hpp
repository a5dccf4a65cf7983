#pragma once
// Command-line options of tv-gateway.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv {

struct Options {
  std::string keys_path;
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 54321;
  std::string student_host = "127.0.0.1";
  unsigned short student_port = 54323;
  std::string pg_conninfo;
  std::optional<std::string> student_root;
  std::vector<std::string> allowed_origins;  // added to the defaults
};

struct OptionsError {
  std::string message;
};

std::variant<Options, OptionsError> parse_options(int argc, const char* const* argv);
std::string usage_text();

// The page origins allowed to call the API: the desktop shell's own pages, the student site on
// its listener, the front end's development and preview servers, and any --allow-origin.
std::vector<std::string> allowed_origins(const Options& o);

}  // namespace tv
