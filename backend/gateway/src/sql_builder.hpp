#pragma once
// SQL text from checked identifiers; every value travels as a bound parameter.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rest_query.hpp"
#include "schema_cache.hpp"

namespace tv {

struct SqlStatement {
  std::string text;
  std::vector<std::optional<std::string>> params;  // nullopt is SQL NULL
};

std::string quote_ident(std::string_view name);
std::string pg_array_literal(const std::vector<std::string>& items);

// One row of JSON text per result row, in the query's order.
SqlStatement build_select(const std::string& table, const RestQuery& q);

// `patch` must be a non-empty object of known columns; with `returning`, rows come back as in select.
std::variant<SqlStatement, QueryError> build_update(const std::string& table, const RestQuery& q,
                                                    const nlohmann::json& patch,
                                                    const std::unordered_set<std::string>& columns, bool returning);

// One row, one column: the result as JSON text (NULL for a void procedure).
SqlStatement build_rpc_call(const FunctionInfo& f, const nlohmann::json& args);

}  // namespace tv
