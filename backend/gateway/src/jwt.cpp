/*
 * Signs and checks HS256 tokens of three base64url segments joined by dots. Both directions run
 * the same HMAC over the text before the second dot, so a token passes only if its signature
 * matches the secret given to jwt_verify. Verification reports the first failure it meets and
 * hands out claims only when its checks have all passed.
 */
#include "jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base64url.hpp"

namespace tv {
namespace {
// Returns the raw digest bytes (32 for SHA-256), not hex. They may include zero bytes, hence the
// explicit length.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

const std::string& header_segment() {
  static const std::string segment = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  return segment;
}
}  // namespace

// Adds no claims of its own: the caller must supply a future numeric exp and a string role, or
// jwt_verify refuses the result.
std::string jwt_sign(const nlohmann::json& claims, std::string_view secret) {
  std::string signing_input = header_segment() + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

JwtCheck jwt_verify(std::string_view token, std::string_view secret, std::int64_t now_seconds) {
  auto refuse = [](JwtError error) { return JwtCheck{error, {}}; };
  auto first = token.find('.');
  // For "aa.bb.cc" first is 2 and second is 5, so the signed part is "aa.bb". Fewer or more than
  // two dots is malformed.
  auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      token.find('.', second + 1) != std::string_view::npos)
    return refuse(JwtError::malformed);
  auto header_text = base64url_decode(token.substr(0, first));
  auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
  auto signature = base64url_decode(token.substr(second + 1));
  if (!header_text || !payload_text || !signature) return refuse(JwtError::malformed);
  auto header = nlohmann::json::parse(*header_text, nullptr, false);
  auto payload = nlohmann::json::parse(*payload_text, nullptr, false);
  if (header.is_discarded() || !header.is_object() || payload.is_discarded() || !payload.is_object())
    return refuse(JwtError::malformed);
  // Only the algorithm this gateway signs with; "none" and asymmetric tricks are refused.
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") return refuse(JwtError::bad_algorithm);
  // Hashes the segments as received; encoding the parsed JSON again could change spacing or key
  // order, and so the digest.
  std::string expected = hmac_sha256(secret, token.substr(0, second));
  // CRYPTO_memcmp reads the same length from both buffers, so the sizes must be equal first.
  if (expected.size() != signature->size() || CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
    return refuse(JwtError::bad_signature);
  auto exp = payload.find("exp");
  if (exp == payload.end() || !exp->is_number()) return refuse(JwtError::bad_claims);
  // A token ends at exp itself: exp 1000 passes at 999 and is expired at 1000. Comparing as double
  // admits fractional values.
  if (exp->get<double>() <= static_cast<double>(now_seconds)) return refuse(JwtError::expired);
  auto role = payload.find("role");
  if (role == payload.end() || !role->is_string()) return refuse(JwtError::bad_claims);
  return JwtCheck{JwtError::none, std::move(payload)};
}

const char* jwt_error_text(JwtError error) {
  switch (error) {
    case JwtError::none: return "valid";
    case JwtError::malformed: return "The access token is not a well-formed JWT; sign in again.";
    case JwtError::bad_algorithm: return "The access token is not signed with HS256; sign in again.";
    case JwtError::bad_signature: return "The access token's signature does not match this server's; sign in again.";
    case JwtError::expired: return "The access token has expired; refresh the session.";
    case JwtError::bad_claims: return "The access token lacks a valid exp, role or sub claim; sign in again.";
  }
  return "invalid JWT";
}

}  // namespace tv
