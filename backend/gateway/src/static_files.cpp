#include "static_files.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "rest_query.hpp"

namespace tv {
namespace fs = std::filesystem;

namespace {
bool inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

std::optional<fs::path> existing_file_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  fs::path real = fs::canonical(candidate, ec);
  if (ec || !inside(root, real)) return std::nullopt;
  if (fs::is_directory(real, ec)) {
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
  while (start <= decoded.size()) {
    auto slash = decoded.find('/', start);
    std::string segment = decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= segment;
    last = segment;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (auto file = existing_file_inside(root, root / relative)) return file;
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

ApiResponse serve_static(const std::optional<fs::path>& root, std::string_view path) {
  ApiResponse r;
  r.content_type = "text/plain; charset=utf-8";
  if (!root) {
    r.status = 404;
    r.body = "The student site is not installed on this server.\n";
    return r;
  }
  auto file = resolve_static_path(*root, path);
  if (!file) {
    r.status = 404;
    r.body = "Not found.\n";
    return r;
  }
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  r.body = body.str();
  r.content_type = content_type_for(*file);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

}  // namespace tv
