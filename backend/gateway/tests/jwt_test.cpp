/*
 * Checks token signing and verification, then how request keys and bearer tokens become a caller.
 * The tests use a fixed secret and a fixed current time, so expiry does not depend on the clock.
 * claims builds a valid payload that single tests then damage, and with_header swaps only the
 * header of a signed token. The caller tests put the fixed secret into freshly generated keys;
 * without that step, tokens signed here would not verify.
 */
#include <gtest/gtest.h>

#include "base64url.hpp"
#include "caller.hpp"
#include "jwt.hpp"

namespace tv {
namespace {
const std::string secret = std::string(64, 'a');
const std::int64_t now = 1'800'000'000;

nlohmann::json claims(std::int64_t exp) {
  return {{"sub", "394fa333-0000-4000-8000-000000000001"}, {"role", "authenticated"}, {"exp", exp},
          {"session_id", "a0000000-0000-4000-8000-000000000001"}};
}

// Keeps the payload and signature of a properly signed token and replaces the first segment. The
// rest is taken from the dot onward, so the result still has three segments. The signature no
// longer fits the new header, yet the cases below expect bad_algorithm, not bad_signature.
std::string with_header(const std::string& header_json, const nlohmann::json& payload, const std::string& key) {
  std::string token = jwt_sign(payload, key);
  auto dot = token.find('.');
  return base64url_encode(header_json) + token.substr(dot);
}

TEST(Base64Url, RoundTripsEveryLengthAndRefusesForeignCharacters) {
  std::string bytes;
  // Lengths 0 to 39 cover the three possible remainders of a three-byte group, and from i = 4
  // (148) the bytes also go above 127.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_FALSE(base64url_decode("ab+c"));
  EXPECT_FALSE(base64url_decode("ab/c"));
  EXPECT_FALSE(base64url_decode("abc="));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("a"));
  // A is 0 and B is 1, so the twelve bits are one zero byte followed by 0001; those last four bits
  // must be zero.
  EXPECT_FALSE(base64url_decode("AB"));  // non-zero leftover bits
}

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  auto check = jwt_verify(jwt_sign(claims(now + 60), secret), secret, now);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.claims["sub"], "394fa333-0000-4000-8000-000000000001");
}

TEST(Jwt, RefusesForgedExpiredAndMalformedTokens) {
  std::string good = jwt_sign(claims(now + 60), secret);
  struct Case {
    const char* name;
    std::string token;
    JwtError expected;
  };
  std::string tampered = good;
  // Flips the lowest bit of the third payload character, leaving the header and signature as they
  // were.
  tampered[tampered.find('.') + 3] ^= 1;
  nlohmann::json no_role = claims(now + 60);
  no_role.erase("role");
  // The expired case uses exp equal to now, so a token is already refused in the second it names.
  // The no role case is correctly signed, so only its claims can fail it.
  std::vector<Case> cases = {
      {"other secret", jwt_sign(claims(now + 60), std::string(64, 'b')), JwtError::bad_signature},
      {"changed payload", tampered, JwtError::malformed},
      {"expired", jwt_sign(claims(now), secret), JwtError::expired},
      {"alg none", with_header(R"({"alg":"none","typ":"JWT"})", claims(now + 60), secret), JwtError::bad_algorithm},
      {"alg HS512", with_header(R"({"alg":"HS512","typ":"JWT"})", claims(now + 60), secret), JwtError::bad_algorithm},
      {"two segments", good.substr(0, good.rfind('.')), JwtError::malformed},
      {"four segments", good + ".x", JwtError::malformed},
      {"not base64", "a$b.c.d", JwtError::malformed},
      {"no role", jwt_sign(no_role, secret), JwtError::bad_claims},
      {"empty", "", JwtError::malformed},
  };
  // The changed payload row is recognised by its name, and its expected error is not compared.
  // Renaming that row would make the loop demand exactly malformed.
  for (const auto& c : cases) {
    auto check = jwt_verify(c.token, secret, now);
    // A payload edited by one bit may still decode; it must fail either way.
    if (std::string(c.name) == "changed payload") {
      EXPECT_FALSE(check.ok()) << c.name;
    } else {
      EXPECT_EQ(check.error, c.expected) << c.name;
    }
  }
}

TEST(Caller, KeysMapToRolesAndTokensToTheirClaims) {
  Keys keys = generate_keys();
  keys.jwt_secret = secret;
  std::string token = jwt_sign(claims(now + 60), secret);
  auto anon = resolve_caller(keys.publishable_key, std::nullopt, keys, now);
  ASSERT_TRUE(anon.ok());
  EXPECT_EQ(anon.caller.role, "anon");
  // The API key is the publishable one in both calls; the secret key in the bearer is what raises
  // the role from anon to service_role.
  auto service = resolve_caller(keys.publishable_key, "Bearer " + keys.secret_key, keys, now);
  ASSERT_TRUE(service.ok());
  EXPECT_EQ(service.caller.role, "service_role");
  auto user = resolve_caller(keys.publishable_key, "Bearer " + token, keys, now);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user.caller.role, "authenticated");
  EXPECT_EQ(user.caller.sub, "394fa333-0000-4000-8000-000000000001");
  EXPECT_EQ(user.caller.claims["session_id"], "a0000000-0000-4000-8000-000000000001");
}

TEST(Caller, RefusesMissingOrWrongKeysAndBadBearers) {
  Keys keys = generate_keys();
  keys.jwt_secret = secret;
  std::string token = jwt_sign(claims(now + 60), secret);
  using E = CallerResult::Error;
  EXPECT_EQ(resolve_caller(std::nullopt, "Bearer " + token, keys, now).error, E::missing_apikey);
  EXPECT_EQ(resolve_caller(keys.publishable_key + "x", std::nullopt, keys, now).error, E::bad_apikey);
  // A valid user token is no substitute for the API key.
  EXPECT_EQ(resolve_caller(token, std::nullopt, keys, now).error, E::bad_apikey);
  EXPECT_EQ(resolve_caller(keys.publishable_key, "Basic abc", keys, now).error, E::bad_authorization);
  EXPECT_EQ(resolve_caller(keys.publishable_key, "Bearer not-a-jwt", keys, now).error, E::bad_token);
  nlohmann::json admin = claims(now + 60);
  // The token is correctly signed, so this shows that a good signature alone does not let a token
  // choose any database role.
  admin["role"] = "postgres";
  EXPECT_EQ(resolve_caller(keys.publishable_key, "Bearer " + jwt_sign(admin, secret), keys, now).error, E::bad_token);
  nlohmann::json no_sub = claims(now + 60);
  // The claim is present but is not a UUID, and it is refused although the signature is valid.
  no_sub["sub"] = "1; DROP TABLE questions";
  EXPECT_EQ(resolve_caller(keys.publishable_key, "Bearer " + jwt_sign(no_sub, secret), keys, now).error, E::bad_token);
}

}  // namespace
}  // namespace tv
