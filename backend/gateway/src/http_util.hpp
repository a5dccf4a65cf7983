#pragma once
// Shapes shared by the HTTP handlers: responses, header access, origin checks.
#include <boost/beast/http.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;

struct ApiResponse {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

using Respond = std::function<void(ApiResponse)>;

std::optional<std::string_view> header_of(const HttpRequest& req, std::string_view name);
std::optional<std::string_view> header_of(const HttpRequest& req, http::field name);

// Path and query of a request target, split at the first '?'.
std::pair<std::string_view, std::string_view> split_target(std::string_view target);

ApiResponse json_response(unsigned status, std::string body);
ApiResponse empty_response(unsigned status);

// Which page origins may call the API from a browser.
class OriginPolicy {
 public:
  explicit OriginPolicy(std::vector<std::string> origins);
  bool allowed(std::string_view origin) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace tv
