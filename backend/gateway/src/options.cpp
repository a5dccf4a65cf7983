/*
 * Turns the command line into an Options value, or into an OptionsError carrying the text to show.
 * parse_options walks the arguments once as flag and value pairs, passes address values to
 * parse_host_port, and checks required and paired options only after the loop, so flags may come
 * in any order. allowed_origins then derives the page origins from the finished Options, because
 * they depend on the ports chosen there.
 */
#include "options.hpp"

#include <charconv>

namespace tv {
namespace {
bool parse_host_port(const std::string& text, std::string& host, unsigned short& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  unsigned value = 0;
  auto digits = text.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so the end check is what refuses
  // "80x". Empty digits and values too large for unsigned come back through ec.
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return false;
  host = text.substr(0, colon);
  port = static_cast<unsigned short>(value);
  return true;
}
}  // namespace

std::string usage_text() {
  return "usage: tv-gateway --keys <dir>/keys.json --listen 127.0.0.1:<port> --student-listen 127.0.0.1:<port>\n"
         "                  --pg \"host=<socketdir> port=<pgport> dbname=tavrolin user=authenticator\"\n"
         "                  [--student-root <dir>] [--web-listen 127.0.0.1:<port> --web-root <dir>]\n"
         "                  [--mail-upstream 127.0.0.1:<port>] [--allow-origin <origin>]...\n";
}

std::variant<Options, OptionsError> parse_options(int argc, const char* const* argv) {
  Options o;
  bool have_keys = false, have_pg = false;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Tested before the value check, so a trailing --help is not answered with "needs a value".
    if (flag == "--help" || flag == "-h") return OptionsError{""};
    if (i + 1 >= argc) return OptionsError{flag + " needs a value"};
    std::string value = argv[++i];
    if (flag == "--keys") {
      o.keys_path = value;
      have_keys = !value.empty();
    } else if (flag == "--listen") {
      if (!parse_host_port(value, o.listen_host, o.listen_port)) return OptionsError{"--listen takes host:port, got " + value};
    } else if (flag == "--student-listen") {
      if (!parse_host_port(value, o.student_host, o.student_port))
        return OptionsError{"--student-listen takes host:port, got " + value};
    } else if (flag == "--pg") {
      o.pg_conninfo = value;
      have_pg = !value.empty();
    } else if (flag == "--student-root") {
      o.student_root = value;
    } else if (flag == "--web-listen") {
      // Parsed into a local first, so the optional web_host is set only once the whole address has
      // been accepted.
      std::string host;
      if (!parse_host_port(value, host, o.web_port)) return OptionsError{"--web-listen takes host:port, got " + value};
      o.web_host = host;
    } else if (flag == "--web-root") {
      o.web_root = value;
    } else if (flag == "--mail-upstream") {
      std::string host;
      if (!parse_host_port(value, host, o.mail_port)) return OptionsError{"--mail-upstream takes host:port, got " + value};
      o.mail_host = host;
    } else if (flag == "--allow-origin") {
      o.allowed_origins.push_back(value);
    } else {
      return OptionsError{"unknown option " + flag};
    }
  }
  if (!have_keys) return OptionsError{"--keys is required"};
  if (!have_pg) return OptionsError{"--pg is required"};
  if (o.web_host.has_value() != o.web_root.has_value()) return OptionsError{"--web-listen and --web-root go together"};
  return o;
}

std::vector<std::string> allowed_origins(const Options& o) {
  std::vector<std::string> out = o.allowed_origins;
  out.push_back("tavrolin://localhost");
  std::string student_port = std::to_string(o.student_port);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    out.push_back(std::string("http://") + host + ":" + student_port);
    for (const char* port : {"5173", "4173"}) out.push_back(std::string("http://") + host + ":" + port);
    if (o.web_host) out.push_back(std::string("http://") + host + ":" + std::to_string(o.web_port));
  }
  return out;
}

}  // namespace tv
