/*
 * Turns one HTTP request into one answer, with the database work done in a transaction as the
 * caller. handle_rest checks the caller, the schema headers, the body and the path, then passes a
 * Job to handle_table or handle_rpc. These refuse what they can without a connection and give the
 * rest to run_as_caller as a function that returns an answer or throws. Names are looked up in a
 * cached schema shared by all requests; an unknown name leads to a new catalog read, at most once
 * in three seconds. A refusing check answers by itself and returns, so respond is called once on
 * either route.
 */
#include "rest_api.hpp"

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>

#include "json_limits.hpp"
#include "log.hpp"
#include "rest_query.hpp"
#include "sql_builder.hpp"

namespace tv {
namespace {
using nlohmann::json;

ApiResponse rest_error(unsigned status, const std::string& code, const std::string& message,
                       const std::optional<std::string>& details = std::nullopt,
                       const std::optional<std::string>& hint = std::nullopt) {
  return json_response(status, rest_error_body(code, message, details, hint));
}

// Empty details are passed on as absent, not as an empty string.
ApiResponse from_query_error(const QueryError& e) {
  return rest_error(e.status, e.code, e.message, e.details.empty() ? std::nullopt : std::optional(e.details));
}

std::optional<ApiResponse> caller_refusal(const CallerResult& r) {
  using E = CallerResult::Error;
  switch (r.error) {
    case E::none: return std::nullopt;
    case E::missing_apikey: return rest_error(401, "TV_NO_API_KEY", "No API key found in request", std::nullopt, "Send the publishable key in the apikey header.");
    case E::bad_apikey: return rest_error(401, "TV_INVALID_API_KEY", "Invalid API key", std::nullopt, "Check the publishable key this client was built with.");
    // A refused sign-in answers the catalogue's code, so that the page can say what to do.
    case E::bad_authorization: return rest_error(401, "TV_BAD_JWT", "NOT_AUTHENTICATED", "The Authorization header must be \"Bearer <token>\"");
    // Expiry has a code of its own, so a client can tell it from other token faults, which share
    // TV_BAD_JWT and carry their reason in the details.
    case E::bad_token:
      if (r.jwt_error == JwtError::expired) return rest_error(401, "TV_JWT_EXPIRED", "NOT_AUTHENTICATED", "JWT expired");
      return rest_error(401, "TV_BAD_JWT", "NOT_AUTHENTICATED", std::string(jwt_error_text(r.jwt_error)));
  }
  return std::nullopt;
}

// Borrows the form decoder by putting the segment behind a made-up key, so "my%20table" gives "my
// table". The key also makes an empty segment yield one pair, which at(0) relies on. A broken
// escape or a NUL byte gives nothing.
std::optional<std::string> decode_segment(std::string_view s) {
  if (s.find('+') != std::string_view::npos) return std::string(s);  // '+' is literal in a path
  auto params = parse_form_query("x=" + std::string(s));
  if (!std::holds_alternative<QueryParams>(params)) return std::nullopt;
  return std::get<QueryParams>(params).at(0).second;
}

// When a request last claimed a catalog read, on the now_ms() clock. Shared by all threads, hence
// atomic.
std::atomic<std::int64_t> last_schema_refresh_ms{0};

// The steady clock does not jump when the system time is set, so differences between two readings
// are true durations. The value is not a calendar time.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ApiResponse database_failure(const PgError& e, const std::string& role) {
  int status = http_status_for(e, role);
  // Server-side failures are logged, except a lost connection; 4xx answers are the caller's own
  // errors and leave no log line here.
  if (status >= 500 && !e.connection_lost) log::error("a request failed in the database: " + std::string(e.what()) + " (" + e.sqlstate + ")");
  // Privileges and row-level security refuse in the database's words; the page needs the code.
  if (e.sqlstate == "42501")
    return json_response(static_cast<unsigned>(status),
                         rest_error_body(e.sqlstate, role == "anon" ? "NOT_AUTHENTICATED" : "FORBIDDEN", std::string(e.what())));
  return json_response(static_cast<unsigned>(status), rest_error_body(e));
}

// The status a procedure asked for through response.status: a number from 200 to 599, else 200.
unsigned response_status_setting(const std::string& text) {
  // Checking for exactly three digits first means stoul can neither throw nor overflow. "404"
  // gives 404; "700", "042" and an empty text give 200.
  if (text.size() != 3 || text.find_first_not_of("0123456789") != std::string::npos) return 200;
  unsigned value = static_cast<unsigned>(std::stoul(text));
  return value >= 200 && value <= 599 ? value : 200;
}

struct Job {
  // Not owned: the context must outlive the work handed to the database.
  GatewayContext* ctx;
  Caller caller;
  Respond respond;
};

// Runs `work` as the caller and maps every failure to an answer.
void run_as_caller(Job job, std::function<ApiResponse(PgConnection&)> work) {
  job.ctx->db->submit([job = std::move(job), work = std::move(work)](PgConnection& conn) {
    // Filled by `work` and replaced by a handler below if anything throws, even when `work` had
    // already built a good answer.
    ApiResponse out;
    try {
      run_transaction(conn, &job.caller, [&](PgConnection& c) { out = work(c); });
    } catch (const PgError& e) {
      out = database_failure(e, job.caller.role);
    } catch (const QueryError& e) {
      // QueryError does not derive from std::exception, so it needs this handler of its own.
      out = from_query_error(e);
    } catch (const std::exception& e) {
      // The exception's text goes to the log; the client gets a fixed message.
      log::error(std::string("a request failed: ") + e.what());
      out = rest_error(500, "TV_INTERNAL", "The gateway failed to run this request.");
    }
    // Answering waits until run_transaction has returned or thrown, so the client is not told of a
    // success that then fails at the end of the transaction.
    job.respond(std::move(out));
  });
}

// The first column of each row is already JSON text, so the rows are joined without parsing or
// escaping. No rows give "[]".
std::string join_rows(const PgResult& r) {
  std::string out = "[";
  for (int i = 0; i < r.rows(); ++i) {
    if (i) out += ',';
    out += r.value(i, 0);
  }
  return out + "]";
}

// A substring search, because the header may list several preferences, as in
// "return=representation, count=exact".
bool wants_representation(const HttpRequest& req) {
  auto prefer = header_of(req, "prefer");
  return prefer && prefer->find("return=representation") != std::string_view::npos;
}

// What `find` answers from the schema, reading the catalog again once if the name is new to us.
// The answer points into `schema`, which keeps it alive.
template <typename Find>
auto find_in_schema(GatewayContext& ctx, PgConnection& conn, std::shared_ptr<const Schema>& schema, Find find) {
  schema = ctx.schema->get();
  if (auto found = find(*schema)) return found;
  refresh_schema_if_stale(ctx, conn);
  // Fetched again even if the refresh was skipped, since another request may have put a newer
  // schema in the cache meanwhile.
  schema = ctx.schema->get();
  return find(*schema);
}

void handle_table(GatewayContext& ctx, const HttpRequest& req, const std::string& table, std::string_view query,
                  Job job) {
  bool is_get = req.method() == http::verb::get;
  if (!is_get && req.method() != http::verb::patch)
    return job.respond(rest_error(405, "TV_METHOD", "Only GET and PATCH are supported on tables."));
  auto params = parse_form_query(query);
  if (auto* e = std::get_if<QueryError>(&params)) return job.respond(from_query_error(*e));
  json patch;
  if (!is_get) {
    // With exceptions turned off, bad JSON comes back as a discarded value; an empty body counts
    // as bad too. Whether the value is an object is left to build_update.
    patch = json::parse(req.body(), nullptr, false);
    if (patch.is_discarded()) return job.respond(rest_error(400, "TV_BODY", "The request body is not valid JSON."));
  }
  bool returning = !is_get && wants_representation(req);
  // The work owns copies of what it needs from the request and does not touch `req`, so it may run
  // after this function has returned.
  run_as_caller(std::move(job), [&ctx, table, params = std::get<QueryParams>(std::move(params)), patch, is_get,
                                 returning](PgConnection& c) {
    // Must live as long as `columns`, which points into it.
    std::shared_ptr<const Schema> schema;
    auto columns = find_in_schema(ctx, c, schema, [&](const Schema& s) { return s.columns_of(table); });
    if (!columns)
      return rest_error(404, "TV_NO_TABLE", "There is no table public." + table + " that this server can read");
    auto parsed = parse_rest_query(params, *columns);
    if (auto* e = std::get_if<QueryError>(&parsed)) return from_query_error(*e);
    const auto& q = std::get<RestQuery>(parsed);
    if (is_get) {
      auto st = build_select(table, q);
      return json_response(200, join_rows(c.exec(st.text, st.params)));
    }
    auto statement = build_update(table, q, patch, *columns, returning);
    if (auto* e = std::get_if<QueryError>(&statement)) return from_query_error(*e);
    const auto& st = std::get<SqlStatement>(statement);
    auto r = c.exec(st.text, st.params);
    // An update that matches no row is still a success: "[]" when rows were asked for, otherwise
    // 204.
    return returning ? json_response(200, join_rows(r)) : empty_response(204);
  });
}

void handle_rpc(GatewayContext& ctx, const HttpRequest& req, const std::string& name, Job job) {
  if (req.method() != http::verb::post)
    return job.respond(rest_error(405, "TV_METHOD", "Procedures are called with POST."));
  // An empty body means a call without arguments, unlike in handle_table, where it is refused.
  json args = req.body().empty() ? json::object() : json::parse(req.body(), nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return job.respond(rest_error(400, "TV_BODY", "The request body must be a JSON object of named arguments."));
  // Overloads are told apart by argument names alone; the values play no part in the choice.
  std::vector<std::string> names;
  for (const auto& [k, v] : args.items()) names.push_back(k);
  run_as_caller(std::move(job), [&ctx, name, args, names](PgConnection& c) {
    std::shared_ptr<const Schema> schema;
    const FunctionInfo* f =
        find_in_schema(ctx, c, schema, [&](const Schema& s) { return s.find_function(name, names); });
    if (!f) {
      std::string list;
      for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
      return rest_error(404, "TV_NO_PROCEDURE",
                        "There is no procedure public." + name + " taking (" + list + ")");
    }
    auto st = build_rpc_call(*f, args);
    auto r = c.exec(st.text, st.params);
    if (f->returns_void) return empty_response(204);
    unsigned status = 200;
    // The statement for a set has one column, so column 1 may be read only for the other kind. The
    // setting is NULL when it was never set, which becomes an empty text and thus 200.
    if (!f->returns_set && r.rows() > 0) status = response_status_setting(r.is_null(0, 1) ? "" : r.value(0, 1));
    // SQL NULL has no JSON text, so the literal null is sent, still with the status the procedure
    // chose.
    if (r.rows() == 0 || r.is_null(0, 0)) return json_response(status, "null");
    return json_response(status, r.value(0, 0));
  });
}
}  // namespace

void refresh_schema_if_stale(GatewayContext& ctx, PgConnection& conn) {
  std::int64_t now = now_ms(), last = last_schema_refresh_ms.load();
  // The exchange lets one of several simultaneous requests do the read; the others go on with the
  // cached schema. The time is claimed before reading, so a failed read also waits out the
  // interval. After a claim at 10000, a call at 12000 returns and one at 13500 proceeds.
  if (now - last < 3000 || !last_schema_refresh_ms.compare_exchange_strong(last, now)) return;
  // Inside the caller's transaction the catalog is read with the caller's rights, which is
  // enough to see names; a separate savepoint keeps a failure from spoiling the request.
  try {
    conn.exec_simple("SAVEPOINT tv_schema");
    ctx.schema->set(load_schema(conn.raw()));
    conn.exec_simple("RELEASE SAVEPOINT tv_schema");
  } catch (const std::exception& e) {
    log::warn(std::string("reading the catalog again failed: ") + e.what());
    try {
      // After an error PostgreSQL refuses further statements in the transaction until it is rolled
      // back to a savepoint. The old schema stays in the cache, since set() was not reached.
      conn.exec_simple("ROLLBACK TO SAVEPOINT tv_schema");
    } catch (...) {
    }
  }
}

void handle_rest(GatewayContext& ctx, const HttpRequest& req, std::string_view path, std::string_view query,
                 Respond respond) {
  auto resolved = resolve_caller(header_of(req, "apikey"), header_of(req, http::field::authorization), ctx.keys,
                                 unix_now());
  if (auto refused = caller_refusal(resolved)) return respond(std::move(*refused));
  for (const char* profile_header : {"accept-profile", "content-profile"}) {
    auto profile = header_of(req, profile_header);
    if (profile && *profile != "public")
      return respond(rest_error(406, "TV_SCHEMA", "The schema must be one of the following: public"));
  }
  // Comes before the handlers, so that no deeply nested body reaches json::parse.
  if (!json_nesting_within(req.body()))
    return respond(rest_error(400, "TV_BODY", "The request body nests deeper than " + std::to_string(json_nesting_limit) + " levels."));
  if (req.method() == http::verb::patch || req.method() == http::verb::post) {
    auto type = header_of(req, http::field::content_type);
    // Sixteen characters are the length of "application/json", so a suffix such as ";
    // charset=utf-8" is accepted. A missing header or an empty body passes as well.
    if (type && !req.body().empty() && type->substr(0, 16) != "application/json")
      return respond(rest_error(415, "TV_CONTENT_TYPE", "Send the body as application/json."));
  }
  // `respond` is moved into the job here; from this point on answers must go through job.respond.
  Job job{&ctx, std::move(resolved.caller), std::move(respond)};
  if (path.size() < 2 || path[0] != '/') return job.respond(rest_error(404, "TV_PATH", "Name a table or rpc/<procedure>."));
  std::string_view rest = path.substr(1);
  if (rest.substr(0, 4) == "rpc/") {
    auto name = decode_segment(rest.substr(4));
    // Tested after decoding, so "a%2Fb" is refused just like "a/b".
    if (!name || name->empty() || name->find('/') != std::string::npos)
      return job.respond(rest_error(404, "TV_PATH", "Name a procedure after rpc/."));
    return handle_rpc(ctx, req, *name, std::move(job));
  }
  auto table = decode_segment(rest);
  if (!table || table->empty() || table->find('/') != std::string::npos)
    return job.respond(rest_error(404, "TV_PATH", "Name one table after /rest/v1/."));
  handle_table(ctx, req, *table, query, std::move(job));
}

}  // namespace tv
