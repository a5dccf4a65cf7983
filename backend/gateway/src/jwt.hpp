#pragma once
// HS256 JSON Web Tokens: the gateway signs the access tokens it issues and accepts only those.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tv {

enum class JwtError { none, malformed, bad_algorithm, bad_signature, expired, bad_claims };

struct JwtCheck {
  JwtError error = JwtError::none;
  nlohmann::json claims;  // set only when error == none
  bool ok() const { return error == JwtError::none; }
};

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret);

// Checks structure, the HS256 header, the signature (in constant time), that `exp` is a number
// later than `now_seconds`, and that `role` is a string.
JwtCheck jwt_verify(std::string_view token, std::string_view secret, std::int64_t now_seconds);

const char* jwt_error_text(JwtError error);

}  // namespace tv
