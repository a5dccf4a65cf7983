/*
 * Turns a request path into a file under a root folder and builds the HTTP response for it.
 * serve_static runs the steps in order: resolve_static_path decodes the path and finds the real
 * file, accepted_encodings decides which compressed copies to look for beside it, and the chosen
 * bytes are read whole into the body. The containment checks compare canonical paths, so both the
 * root and the candidate go through fs::canonical first. The functions share no state and report
 * filesystem errors through error codes, which become an empty result or a plain answer.
 */
#include "static_files.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "rest_query.hpp"

namespace tv {
namespace fs = std::filesystem;

namespace {
// Compares component by component, so with root /site the path /site-old/a is outside, although a
// plain string prefix test would accept it. Both paths must already be canonical; a path equal to
// the root counts as inside.
bool inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

std::optional<fs::path> existing_file_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  // canonical follows symbolic links and fails when nothing exists there, so the check below
  // judges the real target: a link under the root that points elsewhere gives nullopt.
  fs::path real = fs::canonical(candidate, ec);
  if (ec || !inside(root, real)) return std::nullopt;
  if (fs::is_directory(real, ec)) {
    // index.html may itself be a link, so it is resolved and checked again.
    real = fs::canonical(real / "index.html", ec);
    if (ec || !inside(root, real)) return std::nullopt;
  }
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}
}  // namespace

std::optional<fs::path> resolve_static_path(const fs::path& root_in, std::string_view path) {
  std::error_code ec;
  fs::path root = fs::canonical(root_in, ec);
  if (ec) return std::nullopt;
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Percent-decoding without '+' rules: '+' is a literal in paths.
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      // Borrows the query parser to decode one escape: "%41" is parsed as "x=%41" and the first
      // pair's value is "A". The length test refuses a cut escape such as the one ending "/a%4",
      // where i is 2 and the size is 4.
      auto params = parse_form_query("x=" + std::string(path.substr(i, 3)));
      if (i + 2 >= path.size() || !std::holds_alternative<QueryParams>(params)) return std::nullopt;
      decoded += std::get<QueryParams>(params).at(0).second;
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  fs::path relative;
  std::string last;
  std::size_t start = 1;
  // The <= gives a path ending in a slash one last, empty segment, so "/a/" leaves last empty.
  while (start <= decoded.size()) {
    auto slash = decoded.find('/', start);
    std::string segment = decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Tested after decoding, so "%2e%2e" is refused as well, even where the path would have stayed
    // inside the root.
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= segment;
    last = segment;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (auto file = existing_file_inside(root, root / relative)) return file;
  // A missing "/join" gets the root page, while a missing "/app.js" stays not found instead of
  // answering a script request with HTML.
  if (last.find('.') == std::string::npos) return existing_file_inside(root, root / "index.html");
  return std::nullopt;
}

std::string content_type_for(const fs::path& file) {
  auto ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".webp") return "image/webp";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Returns the usable encodings with br ahead of gzip, whatever order the browser gave: "gzip,
// BR;q=0.5, deflate" gives br, gzip. Weights do not rank; only a zero weight matters, and it drops
// the entry.
std::vector<std::string> accepted_encodings(std::string_view header) {
  std::vector<std::string> out;
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semi = item.find(';');
    std::string token(trim(item.substr(0, semi)));
    for (auto& ch : token) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool refused = false;
    if (semi != std::string_view::npos) {
      std::string params(trim(item.substr(semi + 1)));
      params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
      // "q=0", "q=0.0", "q=0.000": the browser says it does not take this encoding.
      if (params.size() >= 3 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=')
        refused = params.find_first_not_of("0.", 2) == std::string::npos;
    }
    if (!refused && (token == "br" || token == "gzip")) out.push_back(token);
  }
  // Brotli first: the same script is about a sixth smaller than with gzip.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a == "br" && b != "br"; });
  return out;
}

std::string cache_control_for(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (!ec) {
    // Both sides must be canonical here: /site/assets/a.js relative to /site is assets/a.js, whose
    // first component decides. A folder named assets-old does not match.
    auto rel = file.lexically_relative(canonical_root);
    if (!rel.empty() && *rel.begin() == "assets") return "public, max-age=31536000, immutable";
  }
  return "no-cache";
}

ApiResponse serve_static(const std::optional<fs::path>& root, std::string_view path, std::string_view accept_encoding) {
  ApiResponse r;
  r.content_type = "text/plain; charset=utf-8";
  std::error_code ec;
  if (!root || !fs::is_directory(*root, ec)) {
    r.status = 404;
    r.body = "This site is not built on this server yet.\n";
    return r;
  }
  auto file = resolve_static_path(*root, path);
  if (!file) {
    r.status = 404;
    r.body = "Not found.\n";
    return r;
  }
  fs::path chosen = *file;
  std::string encoding;
  for (const auto& enc : accepted_encodings(accept_encoding)) {
    fs::path copy = *file;
    // += extends the file name itself, so app.js becomes app.js.br; /= would look for a child of
    // app.js.
    copy += enc == "br" ? ".br" : ".gz";
    std::error_code ec;
    // The copy must be a plain file beside the original, not a link out of the root.
    if (fs::is_regular_file(fs::symlink_status(copy, ec))) {
      chosen = copy;
      encoding = enc;
      break;
    }
  }
  std::ifstream in(chosen, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  r.body = body.str();
  // Taken from the original name, because the extension .br or .gz would give
  // application/octet-stream.
  r.content_type = content_type_for(*file);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", cache_control_for(*root, *file));
  // Sent with the uncompressed body too, so a shared cache does not hand one browser's variant to
  // another that asked for a different encoding.
  r.headers.emplace_back("Vary", "Accept-Encoding");
  if (!encoding.empty()) r.headers.emplace_back("Content-Encoding", encoding);
  return r;
}

}  // namespace tv
