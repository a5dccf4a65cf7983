/*
 * Maps a PgError to an HTTP status and to the JSON body REST clients read. Both paths look at
 * connection_lost before the SQLSTATE, so a lost connection gives 503 with a fixed code and
 * message.
 */
#include "pg_error.hpp"

#include <nlohmann/json.hpp>

namespace tv {

int http_status_for(const PgError& e, const std::string& role) {
  if (e.connection_lost) return 503;
  const std::string& s = e.sqlstate;
  // Exact codes are compared before their two-character class, and that order matters: 23505 must
  // give 409, while 23502 falls through to class 23 and gives 400.
  auto cls = s.substr(0, 2);
  if (s == "42501") return role == "anon" ? 401 : 403;
  if (s == "42883" || s == "42P01") return 404;
  if (s == "23505" || s == "23503") return 409;
  if (s == "P0001") return 400;
  if (cls == "08" || cls == "53" || s == "57P01" || s == "57P02" || s == "57P03") return 503;
  if (cls == "22" || cls == "23" || cls == "42") return 400;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  if (cls == "40") return 409;
  return 500;
}

std::string rest_error_body(const std::string& code, const std::string& message,
                            const std::optional<std::string>& details, const std::optional<std::string>& hint) {
  nlohmann::json body = {{"code", code},
                         {"details", details ? nlohmann::json(*details) : nlohmann::json(nullptr)},
                         {"hint", hint ? nlohmann::json(*hint) : nlohmann::json(nullptr)},
                         {"message", message}};
  // The replace handler substitutes invalid UTF-8; the default one would throw while an error is
  // being reported.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string rest_error_body(const PgError& e) {
  if (e.connection_lost)
    return rest_error_body("TV_DB_UNAVAILABLE", "The database is not reachable right now; try again in a moment.");
  return rest_error_body(e.sqlstate, e.what(), e.detail.empty() ? std::nullopt : std::optional(e.detail),
                         e.hint.empty() ? std::nullopt : std::optional(e.hint));
}

}  // namespace tv
