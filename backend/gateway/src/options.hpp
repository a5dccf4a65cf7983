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
  // The teacher's browser variant (the built front end) on a loopback origin of its own.
  std::optional<std::string> web_host;
  unsigned short web_port = 0;
  std::optional<std::string> web_root;
  // The report e-mail service that POST /api/send-report on the student listener goes to.
  std::optional<std::string> mail_host;
  unsigned short mail_port = 0;
  std::vector<std::string> allowed_origins;  // added to the defaults
};

struct OptionsError {
  std::string message;
};

std::variant<Options, OptionsError> parse_options(int argc, const char* const* argv);
std::string usage_text();

// The page origins allowed to call the API: the desktop shell's own pages, the student site on
// its listener, the browser variant on its listener, the front end's development and preview
// servers, and any --allow-origin.
std::vector<std::string> allowed_origins(const Options& o);

}  // namespace tv
