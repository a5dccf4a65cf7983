#include "caller.hpp"

#include <openssl/crypto.h>

#include <chrono>

namespace tv {
namespace {
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

Caller key_caller(KeyKind kind) {
  std::string role = kind == KeyKind::secret ? "service_role" : "anon";
  return Caller{role, nlohmann::json{{"role", role}}, "", std::nullopt};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool looks_like_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

KeyKind classify_key(std::string_view text, const Keys& keys) {
  bool publishable = same_secret(text, keys.publishable_key);
  bool secret = same_secret(text, keys.secret_key);
  return secret ? KeyKind::secret : publishable ? KeyKind::publishable : KeyKind::none;
}

CallerResult caller_from_token(std::string_view token, const Keys& keys, std::int64_t now_seconds) {
  CallerResult result;
  if (auto kind = classify_key(token, keys); kind != KeyKind::none) {
    result.caller = key_caller(kind);
    return result;
  }
  auto check = jwt_verify(token, keys.jwt_secret, now_seconds);
  if (!check.ok()) {
    result.error = CallerResult::Error::bad_token;
    result.jwt_error = check.error;
    return result;
  }
  std::string role = check.claims["role"].get<std::string>();
  auto sub = check.claims.find("sub");
  bool sub_ok = sub != check.claims.end() && sub->is_string() && looks_like_uuid(sub->get<std::string>());
  if ((role != "anon" && role != "authenticated" && role != "service_role") || (role == "authenticated" && !sub_ok)) {
    result.error = CallerResult::Error::bad_token;
    result.jwt_error = JwtError::bad_claims;
    return result;
  }
  result.caller.role = role;
  result.caller.sub = sub_ok ? sub->get<std::string>() : "";
  result.caller.expires_at = static_cast<std::int64_t>(check.claims["exp"].get<double>());
  result.caller.claims = std::move(check.claims);
  return result;
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::size_t prefix = 7;
  auto scheme = authorization.substr(0, prefix);
  if (authorization.size() <= prefix || !(scheme == "Bearer " || scheme == "bearer ")) return std::nullopt;
  return authorization.substr(prefix);
}

CallerResult resolve_caller(std::optional<std::string_view> apikey, std::optional<std::string_view> authorization,
                            const Keys& keys, std::int64_t now_seconds) {
  CallerResult result;
  if (!apikey || apikey->empty()) {
    result.error = CallerResult::Error::missing_apikey;
    return result;
  }
  KeyKind kind = classify_key(*apikey, keys);
  if (kind == KeyKind::none) {
    result.error = CallerResult::Error::bad_apikey;
    return result;
  }
  if (!authorization || authorization->empty()) {
    result.caller = key_caller(kind);
    return result;
  }
  auto token = bearer_token(*authorization);
  if (!token) {
    result.error = CallerResult::Error::bad_authorization;
    return result;
  }
  return caller_from_token(*token, keys, now_seconds);
}

}  // namespace tv
