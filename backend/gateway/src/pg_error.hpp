#pragma once
// Database errors as the REST clients expect them: {"code","details","hint","message"}.
#include <optional>
#include <stdexcept>
#include <string>

namespace tv {

struct PgError : std::runtime_error {
  std::string sqlstate;
  std::string detail;
  std::string hint;
  bool connection_lost = false;
  PgError(std::string sqlstate_, std::string message, std::string detail_ = {}, std::string hint_ = {},
          bool lost = false)
      : std::runtime_error(std::move(message)),
        sqlstate(std::move(sqlstate_)),
        detail(std::move(detail_)),
        hint(std::move(hint_)),
        connection_lost(lost) {}
};

// The HTTP status for a database error; a refused privilege is 401 for anon and 403 otherwise.
int http_status_for(const PgError& error, const std::string& role);

std::string rest_error_body(const std::string& code, const std::string& message,
                            const std::optional<std::string>& details = std::nullopt,
                            const std::optional<std::string>& hint = std::nullopt);

std::string rest_error_body(const PgError& error);

}  // namespace tv
