#pragma once
// The query-string grammar of table reads and updates: select, filters (eq, neq, gt, gte, lt,
// lte, in, is), order and limit. Anything else is refused before SQL is built.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace tv {

struct QueryError {
  int status = 400;
  std::string code = "TV_QUERY";
  std::string message;
  std::string details;
};

enum class FilterOp { eq, neq, gt, gte, lt, lte, in, is };
enum class IsValue { null, true_, false_, unknown };
enum class Nulls { unspecified, first, last };

struct Filter {
  std::string column;
  FilterOp op;
  std::string value;               // comparison operators
  std::vector<std::string> list;   // in
  IsValue is_value = IsValue::null;  // is
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  Nulls nulls = Nulls::unspecified;
};

struct RestQuery {
  bool select_all = true;
  std::vector<std::string> select;
  std::vector<Filter> filters;
  std::vector<OrderTerm> order;
  std::optional<long long> limit;
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits and decodes an application/x-www-form-urlencoded query ('+' is a blank).
std::variant<QueryParams, QueryError> parse_form_query(std::string_view query);

// The last value given for `name` in a form query; nothing when it is absent or the query is broken.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// Every column named must be in `columns`.
std::variant<RestQuery, QueryError> parse_rest_query(const QueryParams& params,
                                                     const std::unordered_set<std::string>& columns);

// The list inside in.(...): items split on commas, "quoted" items may hold , ( ).
std::optional<std::vector<std::string>> parse_in_list(std::string_view text);

}  // namespace tv
