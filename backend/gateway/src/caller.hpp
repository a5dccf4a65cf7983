#pragma once
// Who is calling: the role and claims that a request runs with, from its key or access token.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "jwt.hpp"
#include "keys.hpp"

namespace tv {

struct Caller {
  std::string role;       // "anon", "authenticated" or "service_role"
  nlohmann::json claims;  // what request.jwt.claims holds inside the transaction
  std::string sub;        // user id, empty for keys
  std::optional<std::int64_t> expires_at;  // `exp` of a token; keys never expire
};

enum class KeyKind { none, publishable, secret };

struct CallerResult {
  enum class Error { none, missing_apikey, bad_apikey, bad_authorization, bad_token } error = Error::none;
  JwtError jwt_error = JwtError::none;
  Caller caller;
  bool ok() const { return error == Error::none; }
};

// Constant-time comparison against both keys.
KeyKind classify_key(std::string_view text, const Keys& keys);

// Who a request made with one of the keys runs as: anon for the publishable, service_role for the secret.
Caller key_caller(KeyKind kind);

// A bearer credential alone: one of the keys, or an access token signed with the JWT secret.
CallerResult caller_from_token(std::string_view token, const Keys& keys, std::int64_t now_seconds);

// The token of an `Authorization: Bearer <token>` header; nothing for any other form.
std::optional<std::string_view> bearer_token(std::string_view authorization);

// An API request: `apikey` must be one of the keys; `Authorization: Bearer X`, when present, decides.
CallerResult resolve_caller(std::optional<std::string_view> apikey, std::optional<std::string_view> authorization,
                            const Keys& keys, std::int64_t now_seconds);

std::int64_t unix_now();
bool looks_like_uuid(std::string_view text);

}  // namespace tv
