/*
 * Works out which role and claims a request runs with. resolve_caller first requires a known API
 * key, then lets a bearer credential, if there is one, replace the key's identity through
 * caller_from_token, which accepts a key or a signed token. Failures come back as values in
 * CallerResult.
 */
#include "caller.hpp"

#include <openssl/crypto.h>

#include <chrono>

namespace tv {
namespace {
CallerResult refused(CallerResult::Error error, JwtError jwt_error = JwtError::none) {
  CallerResult result;
  result.error = error;
  result.jwt_error = jwt_error;
  return result;
}

CallerResult admitted(Caller caller) {
  CallerResult result;
  result.caller = std::move(caller);
  return result;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies; the size test must come
// first because it reads a.size() bytes of both.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

// Callers rule out KeyKind::none beforehand, since here each kind but secret becomes anon.
Caller key_caller(KeyKind kind) {
  std::string role = kind == KeyKind::secret ? "service_role" : "anon";
  return Caller{role, nlohmann::json{{"role", role}}, "", std::nullopt};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Checks the 8-4-4-4-12 form only, in either letter case; version digits are not looked at.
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
  // Both comparisons run before the choice, so timing does not tell which key matched.
  bool publishable = same_secret(text, keys.publishable_key);
  bool secret = same_secret(text, keys.secret_key);
  return secret ? KeyKind::secret : publishable ? KeyKind::publishable : KeyKind::none;
}

CallerResult caller_from_token(std::string_view token, const Keys& keys, std::int64_t now_seconds) {
  if (auto kind = classify_key(token, keys); kind != KeyKind::none) return admitted(key_caller(kind));
  auto check = jwt_verify(token, keys.jwt_secret, now_seconds);
  if (!check.ok()) return refused(CallerResult::Error::bad_token, check.error);
  std::string role = check.claims["role"].get<std::string>();
  auto sub = check.claims.find("sub");
  // Only the authenticated role requires a UUID in sub. An anon or service_role token without one
  // is admitted with an empty user id.
  bool sub_ok = sub != check.claims.end() && sub->is_string() && looks_like_uuid(sub->get<std::string>());
  if ((role != "anon" && role != "authenticated" && role != "service_role") || (role == "authenticated" && !sub_ok))
    return refused(CallerResult::Error::bad_token, JwtError::bad_claims);
  std::string user = sub_ok ? sub->get<std::string>() : "";
  // Must be read before the claims are moved away in the next statement, as must `user`. A
  // fractional exp is cut down: 1000.9 becomes 1000.
  auto expires_at = static_cast<std::int64_t>(check.claims["exp"].get<double>());
  return admitted(Caller{role, std::move(check.claims), user, expires_at});
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::size_t prefix = 7;
  auto scheme = authorization.substr(0, prefix);
  // "Bearer abc" gives "abc"; "Bearer " alone, with its 7 characters, gives nothing. The result is
  // a view into the argument and lives no longer than it.
  if (authorization.size() <= prefix || !(scheme == "Bearer " || scheme == "bearer ")) return std::nullopt;
  return authorization.substr(prefix);
}

CallerResult resolve_caller(std::optional<std::string_view> apikey, std::optional<std::string_view> authorization,
                            const Keys& keys, std::int64_t now_seconds) {
  if (!apikey || apikey->empty()) return refused(CallerResult::Error::missing_apikey);
  KeyKind kind = classify_key(*apikey, keys);
  if (kind == KeyKind::none) return refused(CallerResult::Error::bad_apikey);
  if (!authorization || authorization->empty()) return admitted(key_caller(kind));
  auto token = bearer_token(*authorization);
  if (!token) return refused(CallerResult::Error::bad_authorization);
  return caller_from_token(*token, keys, now_seconds);
}

}  // namespace tv
