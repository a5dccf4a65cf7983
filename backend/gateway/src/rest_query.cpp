/*
 * Parses the query string of a table request in two stages. parse_form_query splits it into pairs
 * and then decodes them, so an encoded "&" or "=" stays inside its value. parse_rest_query sends
 * each pair by its key to the parser for select, order, limit or a column filter, and these fill
 * one RestQuery. Column names must be in the set the caller passes, which lets the SQL builder
 * work with known names. Errors are returned as QueryError values rather than thrown, and the
 * first one ends the parse.
 */
#include "rest_query.hpp"

#include <charconv>

namespace tv {
namespace {
// The value of one hex digit in either case, so 'c' and 'C' give 12; -1 marks any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two characters must follow the percent sign. For "%4" the test is 0 + 2 >= 2 and fails the
      // decode; "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // Steps over both digits, so decoded output is not decoded again: "%2541" becomes "%41".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

QueryError bad(std::string message, std::string details = {}) {
  return QueryError{400, "TV_QUERY", std::move(message), std::move(details)};
}

// 42703 is PostgreSQL's own code for an undefined column, so clients see the same code whether the
// name is refused here or in the database.
QueryError unknown_column(const std::string& column) {
  return QueryError{400, "42703", "column \"" + column + "\" does not exist", {}};
}

// Strips blanks and tabs. The result is a view into the same text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Keeps empty parts and returns at least one: "a,,b" gives three parts and an empty text gives one
// empty part. The views point into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

bool known(const std::unordered_set<std::string>& columns, std::string_view name) {
  return columns.count(std::string(name)) > 0;
}

std::optional<QueryError> parse_select(std::string_view value, const std::unordered_set<std::string>& columns,
                                       RestQuery& q) {
  value = trim(value);
  // The star counts only when it stands alone; in a list such as "id,*" it is refused below.
  if (value == "*") {
    q.select_all = true;
    return std::nullopt;
  }
  q.select_all = false;
  q.select.clear();
  for (auto part : split(value, ',')) {
    auto name = trim(part);
    // Catches "id,,name", a trailing comma and an empty select alike, because split keeps empty
    // parts.
    if (name.empty()) return bad("failed to parse select parameter (" + std::string(value) + ")",
                                 "an empty column name");
    // Runs before the column lookup, so the client hears that the syntax is not supported rather
    // than that a column is missing. A real column with one of these characters in its name is
    // refused too.
    if (name.find_first_of("():\"*.-!") != std::string_view::npos || name.find("->") != std::string_view::npos)
      return bad("failed to parse select parameter (" + std::string(value) + ")",
                 "only plain column names are supported");
    if (!known(columns, name)) return unknown_column(std::string(name));
    q.select.emplace_back(name);
  }
  return std::nullopt;
}

// Reads terms such as "name.desc.nullslast" in order, the first being the main sort key. Without a
// direction a term is ascending, and without a nulls part the choice is left to the database.
std::optional<QueryError> parse_order(std::string_view value, const std::unordered_set<std::string>& columns,
                                      RestQuery& q) {
  q.order.clear();
  for (auto part : split(value, ',')) {
    auto pieces = split(trim(part), '.');
    OrderTerm term;
    // pieces[0] exists even for an empty term, since split returns at least one part.
    term.column = std::string(pieces[0]);
    if (term.column.empty()) return bad("failed to parse order (" + std::string(value) + ")");
    if (!known(columns, term.column)) return unknown_column(term.column);
    if (pieces.size() > 3) return bad("failed to parse order (" + std::string(value) + ")");
    bool direction_seen = false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      auto p = pieces[i];
      // A direction may stand only right after the column. A nulls part must come last, either
      // directly after the column or after a direction: "name.nullsfirst" passes,
      // "name.nullsfirst.desc" does not.
      if ((p == "asc" || p == "desc") && i == 1) {
        term.descending = p == "desc";
        direction_seen = true;
      } else if ((p == "nullsfirst" || p == "nullslast") && term.nulls == Nulls::unspecified &&
                 (i == 2 ? direction_seen : true) && i == pieces.size() - 1) {
        term.nulls = p == "nullsfirst" ? Nulls::first : Nulls::last;
      } else {
        return bad("failed to parse order (" + std::string(value) + ")",
                   "expected column.asc or column.desc, optionally followed by .nullsfirst or .nullslast");
      }
    }
    q.order.push_back(std::move(term));
  }
  return std::nullopt;
}

std::optional<QueryError> parse_limit(std::string_view value, RestQuery& q) {
  long long n = 0;
  // from_chars takes no leading blank or plus sign and reports overflow through `ec`. It stops at
  // the first character it cannot use, so comparing `end` refuses "10x". Zero is a valid limit.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0)
    return bad("failed to parse limit (" + std::string(value) + ")", "limit takes a whole number of rows");
  q.limit = n;
  return std::nullopt;
}

// Expects `column` to have been checked by the caller. The value is cut at the first dot, so
// "eq.1.5" is the operator eq with the operand "1.5".
std::optional<QueryError> parse_filter(const std::string& column, std::string_view value, RestQuery& q) {
  auto dot = value.find('.');
  if (dot == std::string_view::npos)
    return bad("failed to parse filter (" + std::string(value) + ")", "expected operator.value");
  auto op = value.substr(0, dot);
  auto operand = value.substr(dot + 1);
  Filter f;
  f.column = column;
  if (op == "eq") f.op = FilterOp::eq;
  else if (op == "neq") f.op = FilterOp::neq;
  else if (op == "gt") f.op = FilterOp::gt;
  else if (op == "gte") f.op = FilterOp::gte;
  else if (op == "lt") f.op = FilterOp::lt;
  else if (op == "lte") f.op = FilterOp::lte;
  else if (op == "in") f.op = FilterOp::in;
  else if (op == "is") f.op = FilterOp::is;
  else
    return bad("failed to parse filter (" + std::string(value) + ")",
               "supported operators: eq, neq, gt, gte, lt, lte, in, is");
  if (f.op == FilterOp::in) {
    auto list = parse_in_list(operand);
    if (!list) return bad("failed to parse filter (" + std::string(value) + ")", "expected in.(value,value,...)");
    f.list = std::move(*list);
  } else if (f.op == FilterOp::is) {
    if (operand == "null") f.is_value = IsValue::null;
    else if (operand == "true") f.is_value = IsValue::true_;
    else if (operand == "false") f.is_value = IsValue::false_;
    else if (operand == "unknown") f.is_value = IsValue::unknown;
    else return bad("failed to parse filter (" + std::string(value) + ")", "is takes null, true, false or unknown");
  } else {
    // The operand is kept as text and its type is not checked here. "eq." compares with an empty
    // string, not with NULL.
    f.value = std::string(operand);
  }
  // Filters add up, even on the same column: "age=gte.18&age=lt.65" gives two, which where_clause
  // joins with AND.
  q.filters.push_back(std::move(f));
  return std::nullopt;
}
}  // namespace

std::variant<QueryParams, QueryError> parse_form_query(std::string_view query) {
  QueryParams params;
  if (query.empty()) return params;
  for (auto pair : split(query, '&')) {
    // Stray separators, as in "a=1&&b=2" or a trailing "&", are ignored.
    if (pair.empty()) continue;
    // Only the first "=" separates, so "x=a=b" has the value "a=b". Without one the whole pair is
    // the key and the value is empty.
    auto eq = pair.find('=');
    auto key = form_decode(pair.substr(0, eq));
    auto value = form_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!key || !value) return bad("the query string has a broken percent escape");
    // Must follow decoding, because "%00" turns into a NUL byte only there.
    if (key->find('\0') != std::string::npos || value->find('\0') != std::string::npos)
      return bad("the query string holds a NUL byte, which no value may contain");
    params.emplace_back(std::move(*key), std::move(*value));
  }
  return params;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  auto params = parse_form_query(query);
  auto* list = std::get_if<QueryParams>(&params);
  if (!list) return std::nullopt;
  // The loop has no early exit, which is how a later pair replaces an earlier one.
  std::optional<std::string> found;
  for (auto& [k, v] : *list)
    if (k == name) found = std::move(v);
  return found;
}

std::optional<std::vector<std::string>> parse_in_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  std::vector<std::string> items;
  // "()" is a valid list without items, not a list with one empty item.
  if (body.empty()) return items;
  std::size_t i = 0;
  while (true) {
    std::string item;
    if (i < body.size() && body[i] == '"') {
      // The client quotes items holding , ( ) and does not escape inner quotes, so a quoted
      // item ends only at a quote followed by a comma or the end of the list.
      std::size_t close = std::string_view::npos;
      // In "a,b",c the quote before ,b does not exist and the one after b is followed by a comma,
      // so the items are a,b and c. In "say "hi" now" the inner quotes are followed by h and a
      // blank and stay in the item.
      for (std::size_t j = i + 1; j < body.size(); ++j) {
        if (body[j] == '"' && (j + 1 == body.size() || body[j + 1] == ',')) {
          close = j;
          break;
        }
      }
      if (close == std::string_view::npos) return std::nullopt;
      item = std::string(body.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      auto comma = body.find(',', i);
      auto raw = body.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      // Unquoted items may not hold brackets or quotes. Blanks around them are kept as part of the
      // item.
      if (raw.find_first_of("()\"") != std::string_view::npos) return std::nullopt;
      item = std::string(raw);
      i = comma == std::string_view::npos ? body.size() : comma;
    }
    items.push_back(std::move(item));
    // Both branches leave `i` on a comma or at the end of the body.
    if (i == body.size()) break;
    if (body[i] != ',') return std::nullopt;
    ++i;
    // A trailing comma announces one more, empty item: "(a,)" gives "a" and "".
    if (i == body.size()) {
      items.emplace_back();
      break;
    }
  }
  return items;
}

std::variant<RestQuery, QueryError> parse_rest_query(const QueryParams& params,
                                                     const std::unordered_set<std::string>& columns) {
  RestQuery q;
  // Repeating one of these three keys is an error, as a second value would replace the first;
  // column filters may repeat.
  bool seen_select = false, seen_order = false, seen_limit = false;
  for (const auto& [key, value] : params) {
    std::optional<QueryError> error;
    // The three reserved keys are tested before the column names, so a column called "order"
    // cannot be used as a filter.
    if (key == "select") {
      if (seen_select) return bad("select is given more than once");
      seen_select = true;
      error = parse_select(value, columns, q);
    } else if (key == "order") {
      if (seen_order) return bad("order is given more than once");
      seen_order = true;
      error = parse_order(value, columns, q);
    } else if (key == "limit") {
      if (seen_limit) return bad("limit is given more than once");
      seen_limit = true;
      error = parse_limit(value, q);
    } else if (known(columns, key)) {
      error = parse_filter(key, value, q);
    } else {
      error = unknown_column(key);
    }
    if (error) return *error;
  }
  return q;
}

}  // namespace tv
