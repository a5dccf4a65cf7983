#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tv {
// Unpadded base64url, as JWT segments use it.
std::string base64url_encode(std::string_view bytes);
// Rejects padding, whitespace and any character outside the url-safe alphabet.
std::optional<std::string> base64url_decode(std::string_view text);
}  // namespace tv
