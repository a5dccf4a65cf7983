/*
 * Answers the sign-in requests under /auth/v1 for anonymous users. handle_auth serves the health
 * probe, demands one of the API keys and picks a handler. The handler checks the request first,
 * then gives run_auth_job a lambda that works inside one database transaction on a worker. The
 * lambda either returns the answer to send after the commit or throws AuthFailure to roll back and
 * refuse. Sessions live in the auth tables, where a refresh token is stored only as its SHA-256
 * hash; the plain token leaves once, in the session body.
 */
#include "auth_api.hpp"

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "json_limits.hpp"
#include "jwt.hpp"
#include "log.hpp"
#include "rest_query.hpp"

namespace tv {
namespace {
using nlohmann::json;

// A refusal that rolls the transaction back and answers with the auth error shape.
struct AuthFailure {
  unsigned status;
  std::string code;
  std::string message;
};

// The replace handler swaps invalid UTF-8 for U+FFFD; with the default handler dump would throw on
// such text, and no answer would be built.
ApiResponse auth_json(unsigned status, const json& body) {
  ApiResponse r = json_response(status, body.dump(-1, ' ', false, json::error_handler_t::replace));
  r.headers.emplace_back("X-Supabase-Api-Version", "2024-01-01");
  return r;
}

ApiResponse auth_error(unsigned status, const std::string& code, const std::string& message) {
  return auth_json(status, json{{"code", code}, {"error_code", code}, {"msg", message}});
}

ApiResponse auth_error(const AuthFailure& f) { return auth_error(f.status, f.code, f.message); }

ApiResponse database_unavailable() {
  return auth_error(503, "unexpected_failure", "The database is not reachable right now; try again in a moment.");
}

// Tokens are stored and looked up by this digest, 32 bytes written as 64 hex digits. Changing the
// hash or its encoding would make the stored refresh tokens impossible to find.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// email and phone stay empty because sign_up accepts anonymous users only, and updated_at repeats
// created_at. sign_up, refresh_token and get_user all answer with this one shape.
json user_object(const std::string& id, const std::string& created_at, bool is_anonymous) {
  return json{{"id", id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", ""},
              {"phone", ""},
              {"app_metadata", json::object()},
              {"user_metadata", json::object()},
              {"identities", json::array()},
              {"created_at", created_at},
              {"updated_at", created_at},
              {"is_anonymous", is_anonymous}};
}

json session_body(const GatewayContext& ctx, const std::string& user_id, const std::string& created_at,
                  bool is_anonymous, const std::string& session_id, const std::string& refresh_token) {
  // One clock reading feeds iat, exp, the amr timestamp and expires_at, so they agree: with now =
  // 1000 the token expires at 4600 and expires_in is 3600.
  std::int64_t now = unix_now();
  std::int64_t exp = now + access_token_lifetime_seconds;
  json claims = {{"iss", ctx.issuer},
                 {"sub", user_id},
                 {"aud", "authenticated"},
                 {"exp", exp},
                 {"iat", now},
                 {"email", ""},
                 {"phone", ""},
                 {"app_metadata", json::object()},
                 {"user_metadata", json::object()},
                 {"role", "authenticated"},
                 {"aal", "aal1"},
                 {"amr", json::array({json{{"method", "anonymous"}, {"timestamp", now}}})},
                 {"session_id", session_id},
                 {"is_anonymous", is_anonymous}};
  return json{{"access_token", jwt_sign(claims, ctx.keys.jwt_secret)},
              {"token_type", "bearer"},
              {"expires_in", access_token_lifetime_seconds},
              {"expires_at", exp},
              {"refresh_token", refresh_token},
              {"user", user_object(user_id, created_at, is_anonymous)}};
}

// An empty body counts as {}, which lets a sign-up come without one. The nesting check runs before
// the parser, so a body it refuses is never built into a json value. With exceptions turned off, a
// syntax error gives a discarded value; that and non-objects such as [] or 5 return nullopt, which
// the handlers answer with 400.
std::optional<json> parse_body(const HttpRequest& req) {
  if (req.body().empty()) return json::object();
  if (!json_nesting_within(req.body())) return std::nullopt;
  auto body = json::parse(req.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// Runs `work` in a transaction as the gateway itself and answers with what it returns.
void run_auth_job(GatewayContext& ctx, Respond respond, std::function<ApiResponse(PgConnection&)> work) {
  // The job runs later on a database worker, so `work` must own what it needs from the request:
  // the request and the views into it are not to be captured. `respond` is called on that worker
  // thread as well, once, after the transaction has ended either way.
  ctx.db->submit([respond = std::move(respond), work = std::move(work)](PgConnection& conn) {
    ApiResponse out;
    try {
      // `out` is sent only after run_transaction returns, that is, after COMMIT. If the commit
      // itself fails, a catch clause below replaces the success answer that the lambda had already
      // produced.
      run_transaction(conn, nullptr, [&](PgConnection& c) { out = work(c); });
    } catch (const AuthFailure& f) {
      // AuthFailure does not derive from std::exception, so without its own clause it would escape
      // both this function and the catch in DbPool::submit.
      out = auth_error(f);
    } catch (const PgError& e) {
      if (e.connection_lost) {
        out = database_unavailable();
      } else {
        log::error("an auth request failed in the database: " + std::string(e.what()) + " (" + e.sqlstate + ")");
        out = auth_error(500, "unexpected_failure", "The sign-in service failed; try again.");
      }
    } catch (const std::exception& e) {
      log::error(std::string("an auth request failed: ") + e.what());
      out = auth_error(500, "unexpected_failure", "The sign-in service failed; try again.");
    }
    respond(std::move(out));
  });
}

void sign_up(GatewayContext& ctx, const HttpRequest& req, Respond respond) {
  auto body = parse_body(req);
  if (!body) return respond(auth_error(400, "bad_json", "The request body must be a JSON object."));
  // Clients may send these fields as null or "" and still get an anonymous user. A filled one,
  // such as {"email":"a"} or {"phone":5}, is refused rather than ignored, so nobody believes an
  // account with credentials was made.
  for (const char* field : {"email", "phone", "password"}) {
    auto it = body->find(field);
    if (it != body->end() && !(it->is_null() || (it->is_string() && it->get<std::string>().empty())))
      return respond(auth_error(422, "validation_failed", "Only anonymous sign-up is available on this server."));
  }
  run_auth_job(ctx, std::move(respond), [&ctx](PgConnection& c) {
    std::string refresh = random_urlsafe(32);
    // One statement creates the user, then the session, then the token, each step feeding on the
    // ids the previous one returns. The final SELECT reads u, s and t and not the tables, because
    // the statement's snapshot does not show rows it has just inserted. `to_json(...) #>> '{}'`
    // gives the time as ISO 8601 text without quotes.
    auto r = c.exec(R"(
WITH u AS (INSERT INTO auth.users (is_anonymous) VALUES (true) RETURNING id, created_at, is_anonymous),
     s AS (INSERT INTO auth.sessions (user_id, created_at, refreshed_at) SELECT id, now(), now() FROM u RETURNING id, user_id),
     t AS (INSERT INTO auth.refresh_tokens (token_hash, session_id, user_id) SELECT $1, s.id, s.user_id FROM s RETURNING id)
SELECT u.id::text, to_json(u.created_at) #>> '{}', u.is_anonymous, s.id::text FROM u, s, t)",
                    {sha256_hex(refresh)});
    if (r.rows() != 1) throw std::runtime_error("sign-up inserted no user");
    return auth_json(200, session_body(ctx, r.value(0, 0), r.value(0, 1), r.value(0, 2) == "t", r.value(0, 3), refresh));
  });
}

// Trades a refresh token for a new session body and retires the old token in the same transaction,
// so a token works once. The checks that need no database come first and take up no worker.
void refresh_token(GatewayContext& ctx, const HttpRequest& req, std::string_view query, Respond respond) {
  if (query_value(query, "grant_type") != "refresh_token")
    return respond(auth_error(400, "validation_failed", "Only grant_type=refresh_token is supported."));
  auto body = parse_body(req);
  if (!body) return respond(auth_error(400, "bad_json", "The request body must be a JSON object."));
  auto it = body->find("refresh_token");
  if (it == body->end() || !it->is_string() || it->get<std::string>().empty())
    return respond(auth_error(400, "validation_failed", "A refresh_token is required."));
  // Copied out of the parsed body because that body is gone by the time the job runs.
  std::string presented = it->get<std::string>();
  run_auth_job(ctx, std::move(respond), [&ctx, presented](PgConnection& c) {
    std::string old_hash = sha256_hex(presented);
    // FOR UPDATE locks the row, so two requests with the same token take turns. Under PostgreSQL's
    // default isolation the second one waits for the first to commit, then reads revoked = true
    // and is refused; without the lock both could get a new token.
    auto found = c.exec("SELECT id, revoked FROM auth.refresh_tokens WHERE token_hash = $1 FOR UPDATE", {old_hash});
    if (found.rows() == 0) throw AuthFailure{400, "refresh_token_not_found", "This refresh token is unknown; sign in again."};
    if (found.value(0, 1) == "t") throw AuthFailure{400, "refresh_token_already_used", "This refresh token was already used; sign in again."};
    std::string next = random_urlsafe(32);
    // `old` retires the presented token and hands its session and user to the other steps. The new
    // token joins the same session and keeps the old hash as its parent, so the session id in the
    // claims stays the same across refreshes.
    auto r = c.exec(R"(
WITH old AS (UPDATE auth.refresh_tokens SET revoked = true WHERE id = $1::bigint RETURNING session_id, user_id),
     t AS (INSERT INTO auth.refresh_tokens (token_hash, session_id, user_id, parent)
           SELECT $2, session_id, user_id, $3 FROM old RETURNING id),
     s AS (UPDATE auth.sessions SET refreshed_at = now() WHERE id = (SELECT session_id FROM old) RETURNING id)
SELECT u.id::text, to_json(u.created_at) #>> '{}', u.is_anonymous, (SELECT session_id::text FROM old)
FROM auth.users u WHERE u.id = (SELECT user_id FROM old) AND EXISTS (SELECT 1 FROM t) AND EXISTS (SELECT 1 FROM s))",
                    {found.value(0, 0), sha256_hex(next), old_hash});
    // No row means that the token's user was not found or a step wrote nothing. Throwing undoes
    // the revocation too.
    if (r.rows() != 1) throw AuthFailure{400, "refresh_token_not_found", "This refresh token is unknown; sign in again."};
    return auth_json(200, session_body(ctx, r.value(0, 0), r.value(0, 1), r.value(0, 2) == "t", r.value(0, 3), next));
  });
}

// The access token of /user and /logout; an answer when it is refused.
std::optional<ApiResponse> user_token(GatewayContext& ctx, const HttpRequest& req, std::string& sub,
                                      std::string& session_id) {
  // On success fills sub and session_id and returns nullopt; on refusal returns the answer and
  // leaves both untouched. Callers must therefore test the result before they use either string.
  auto auth = header_of(req, http::field::authorization);
  auto token = auth ? bearer_token(*auth) : std::nullopt;
  if (!token)
    return auth_error(401, "no_authorization", "Send the user's access token as Authorization: Bearer <token>.");
  auto result = caller_from_token(*token, ctx.keys, unix_now());
  if (!result.ok()) {
    // A token that was good but has run out gets 403, other faults of the token 401.
    unsigned status = result.jwt_error == JwtError::expired ? 403 : 401;
    return auth_error(status, "bad_jwt", jwt_error_text(result.jwt_error));
  }
  const auto& claims = result.caller.claims;
  auto sid = claims.find("session_id");
  // The API keys also pass caller_from_token, but they carry an empty sub, so they stop here:
  // these endpoints need a user.
  if (result.caller.sub.empty() || result.caller.role != "authenticated")
    return auth_error(403, "bad_jwt", "The token names no user (sub claim); send a user's access token.");
  // The queries cast this value with ::uuid. Text that is no UUID would make the statement fail
  // and turn a bad token into a 500.
  if (sid == claims.end() || !sid->is_string() || !looks_like_uuid(sid->get<std::string>()))
    return auth_error(403, "bad_jwt", "The token's session_id claim is not a UUID; sign in again.");
  sub = result.caller.sub;
  session_id = sid->get<std::string>();
  return std::nullopt;
}

// A valid signature is not enough here: the access token stays valid until its exp, so the
// database is asked whether the user still exists and the session still holds a live refresh
// token. After a logout the answer is 403 even if the token has time left.
void get_user(GatewayContext& ctx, const HttpRequest& req, Respond respond) {
  std::string sub, session_id;
  if (auto refused = user_token(ctx, req, sub, session_id)) return respond(std::move(*refused));
  run_auth_job(ctx, std::move(respond), [sub, session_id](PgConnection& c) {
    // A session counts as signed in while it still holds an unrevoked refresh token.
    auto r = c.exec(R"(
SELECT u.id::text, to_json(u.created_at) #>> '{}', u.is_anonymous,
       EXISTS (SELECT 1 FROM auth.refresh_tokens t WHERE t.session_id = $2::uuid AND t.user_id = u.id AND NOT t.revoked)
FROM auth.users u WHERE u.id = $1::uuid)",
                    {sub, session_id});
    if (r.rows() == 0) throw AuthFailure{403, "user_not_found", "The user of this access token no longer exists; sign in again."};
    if (r.value(0, 3) != "t")
      throw AuthFailure{403, "session_not_found", "The session of this access token has ended; sign in again."};
    return auth_json(200, user_object(r.value(0, 0), r.value(0, 1), r.value(0, 2) == "t"));
  });
}

// Ends sessions by revoking refresh tokens: "local" those of this session, "others" those of the
// user's remaining sessions, "global", the default, both. Access tokens already issued are not
// changed.
void logout(GatewayContext& ctx, const HttpRequest& req, std::string_view query, Respond respond) {
  std::string sub, session_id;
  if (auto refused = user_token(ctx, req, sub, session_id)) return respond(std::move(*refused));
  std::string scope = query_value(query, "scope").value_or("global");
  std::string sql;
  // Each scope picks a fixed statement and no request text enters the SQL. All three must refer to
  // both $1 and $2, since the same two parameters are always sent and PostgreSQL rejects a count
  // that does not match; hence the otherwise idle `$2::text IS NOT NULL` in the global one.
  if (scope == "local") sql = "UPDATE auth.refresh_tokens SET revoked = true WHERE session_id = $2::uuid AND user_id = $1::uuid AND NOT revoked";
  else if (scope == "global") sql = "UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1::uuid AND NOT revoked AND $2::text IS NOT NULL";
  else if (scope == "others") sql = "UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1::uuid AND session_id <> $2::uuid AND NOT revoked";
  else return respond(auth_error(400, "validation_failed", "scope must be global, local or others"));
  run_auth_job(ctx, std::move(respond), [sql, sub, session_id](PgConnection& c) {
    // The row count is not looked at, so logging out a session that is already ended also gives
    // 204.
    c.exec(sql, {sub, session_id});
    ApiResponse r = empty_response(204);
    r.headers.emplace_back("X-Supabase-Api-Version", "2024-01-01");
    return r;
  });
}
}  // namespace

// `path` is what follows /auth/v1, for example "/token". Each branch ends in one call of
// `respond`, either here or later from a worker.
void handle_auth(GatewayContext& ctx, const HttpRequest& req, std::string_view path, std::string_view query,
                 Respond respond) {
  auto method = req.method();
  // Stands before the key check so that a probe needs no key. It reports 503 until listener_ready
  // is set.
  if (path == "/health" && (method == http::verb::get || method == http::verb::head)) {
    if (!ctx.listener_ready.load()) return respond(auth_error(503, "unexpected_failure", "The database is not ready yet."));
    return respond(auth_json(200, json{{"name", "tv-gateway"}, {"description", "local backend gateway"}}));
  }
  auto apikey = header_of(req, "apikey");
  if (!apikey || apikey->empty())
    return respond(auth_json(401, json{{"message", "No API key found in request"},
                                       {"hint", "Send the publishable key in the apikey header."}}));
  if (classify_key(*apikey, ctx.keys) == KeyKind::none)
    return respond(auth_json(401, json{{"message", "Invalid API key"},
                                       {"hint", "Check the publishable key this client was built with."}}));
  if (path == "/signup" && method == http::verb::post) return sign_up(ctx, req, std::move(respond));
  if (path == "/token" && method == http::verb::post) return refresh_token(ctx, req, query, std::move(respond));
  if (path == "/user" && method == http::verb::get) return get_user(ctx, req, std::move(respond));
  if (path == "/logout" && method == http::verb::post) return logout(ctx, req, query, std::move(respond));
  // A known path with the wrong method, such as GET /signup, ends here as well.
  respond(auth_error(404, "not_found", "There is no such sign-in endpoint."));
}

}  // namespace tv
