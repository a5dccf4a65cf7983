/*
 * Builds responses and picks requests apart for the HTTP handlers. The views it returns point into
 * the request or target they came from, which must outlive them.
 */
#include "http_util.hpp"

#include <algorithm>

namespace tv {

std::optional<std::string_view> header_of(const HttpRequest& req, std::string_view name) {
  auto it = req.find(name);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::string_view> header_of(const HttpRequest& req, http::field name) {
  auto it = req.find(name);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// "/a?b=1?c" gives "/a" and "b=1?c"; without a '?' the query is empty, as it also is for "/a?".
std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

ApiResponse json_response(unsigned status, std::string body) {
  ApiResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Clears the JSON content type that ApiResponse starts with, since no body follows.
ApiResponse empty_response(unsigned status) {
  ApiResponse r;
  r.status = status;
  r.content_type.clear();
  return r;
}

OriginPolicy::OriginPolicy(std::vector<std::string> origins) : origins_(std::move(origins)) {}

// Exact text match: another scheme, port or letter case is refused.
bool OriginPolicy::allowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace tv
