/*
 * Builds the SQL text and the parameter list for table reads, updates and procedure calls. Values
 * travel as numbered parameters, while table, column and function names are written into the text
 * through quote_ident. Parameters are numbered as they are added, so the helpers append to the
 * same SqlStatement as they write their clause. The statements that return rows give JSON text in
 * their first column, which the request handlers pass on.
 */
#include "sql_builder.hpp"

namespace tv {
namespace {
// Has no text for `in` and `is`; where_clause must deal with those two before calling, since a
// null pointer cannot be appended to a string.
const char* comparison(FilterOp op) {
  switch (op) {
    case FilterOp::eq: return " = ";
    case FilterOp::neq: return " <> ";
    case FilterOp::gt: return " > ";
    case FilterOp::gte: return " >= ";
    case FilterOp::lt: return " < ";
    case FilterOp::lte: return " <= ";
    default: return nullptr;
  }
}

const char* is_keyword(IsValue v) {
  switch (v) {
    case IsValue::null: return " IS NULL";
    case IsValue::true_: return " IS TRUE";
    case IsValue::false_: return " IS FALSE";
    case IsValue::unknown: return " IS UNKNOWN";
  }
  return " IS NULL";
}

// The number is the list's size after adding, so the first value is $1. An absent value stands for
// SQL NULL.
std::string add_param(SqlStatement& st, std::optional<std::string> value) {
  st.params.push_back(std::move(value));
  return "$" + std::to_string(st.params.size());
}

// Untyped parameters take the column's type, so values parse exactly as the column would.
std::string where_clause(SqlStatement& st, const RestQuery& q) {
  std::string out;
  for (const auto& f : q.filters) {
    out += out.empty() ? " WHERE " : " AND ";
    std::string column = quote_ident(f.column);
    if (f.op == FilterOp::is) {
      out += column + is_keyword(f.is_value);
    } else if (f.op == FilterOp::in) {
      // The whole list is one array parameter. An empty list becomes "{}" and matches no row,
      // whereas an empty IN () would be a syntax error.
      out += column + " = ANY(" + add_param(st, pg_array_literal(f.list)) + ")";
    } else {
      out += column + comparison(f.op) + add_param(st, f.value);
    }
  }
  return out;
}

std::string column_list(const RestQuery& q) {
  if (q.select_all) return "*";
  std::string out;
  for (const auto& c : q.select) {
    if (!out.empty()) out += ", ";
    out += quote_ident(c);
  }
  return out;
}

std::string order_and_limit(SqlStatement& st, const RestQuery& q) {
  std::string out;
  for (const auto& o : q.order) {
    out += out.empty() ? " ORDER BY " : ", ";
    out += quote_ident(o.column) + (o.descending ? " DESC" : " ASC");
    if (o.nulls == Nulls::first) out += " NULLS FIRST";
    if (o.nulls == Nulls::last) out += " NULLS LAST";
  }
  // Tests whether a limit was given, not its value, so a limit of 0 is written out and returns no
  // rows.
  if (q.limit) out += " LIMIT " + add_param(st, std::to_string(*q.limit)) + "::bigint";
  return out;
}

// Strings go without their JSON quotes, other values as JSON text: "x" becomes x, 5 becomes 5 and
// true becomes true. JSON null becomes SQL NULL.
std::optional<std::string> json_to_param(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}
}  // namespace

// Doubling inner quotes keeps them part of the name: a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Items are quoted without exception, so commas, braces and blanks lose their special meaning and
// the word NULL stays a string. Quotes and backslashes inside get a backslash.
std::string pg_array_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

SqlStatement build_select(const std::string& table, const RestQuery& q) {
  SqlStatement st;
  // Filtering, sorting and the limit happen in the inner query; the outer one turns each resulting
  // row into a JSON object. With one filter and a limit, the filter is $1 and the limit $2.
  std::string inner = "SELECT " + column_list(q) + " FROM public." + quote_ident(table);
  inner += where_clause(st, q);
  inner += order_and_limit(st, q);
  st.text = "SELECT row_to_json(t)::text FROM (" + inner + ") t";
  return st;
}

std::variant<SqlStatement, QueryError> build_update(const std::string& table, const RestQuery& q,
                                                    const nlohmann::json& patch,
                                                    const std::unordered_set<std::string>& columns, bool returning) {
  // An empty object would leave SET without any assignment.
  if (!patch.is_object() || patch.empty())
    return QueryError{400, "TV_BODY", "the body must be a JSON object naming at least one column", {}};
  if (!q.order.empty() || q.limit)
    return QueryError{400, "TV_QUERY", "order and limit are not supported on updates", {}};
  SqlStatement st;
  std::string sets;
  for (const auto& [column, value] : patch.items()) {
    if (!columns.count(column)) return QueryError{400, "TV_NO_COLUMN", "The table " + table + " has no column " + column, {}};
    // The query parser's NUL check does not see the body, where JSON can spell the character as an
    // escape.
    if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos)
      return QueryError{400, "TV_BODY", "The value of '" + column + "' holds a NUL character, which text cannot contain", {}};
    if (!sets.empty()) sets += ", ";
    sets += quote_ident(column) + " = " + add_param(st, json_to_param(value));
  }
  // The SET values were added first, so {"name":"x"} with id=eq.7 gives SET "name" = $1 WHERE "id"
  // = $2.
  std::string update = "UPDATE public." + quote_ident(table) + " SET " + sets + where_clause(st, q);
  // The update returns whole rows to the outer query, which then picks the selected columns.
  if (returning) {
    st.text = "WITH u AS (" + update + " RETURNING *) SELECT row_to_json(t)::text FROM (SELECT " + column_list(q) +
              " FROM u) t";
  } else {
    st.text = update;
  }
  return st;
}

SqlStatement build_rpc_call(const FunctionInfo& f, const nlohmann::json& args) {
  SqlStatement st;
  std::string call = "public." + quote_ident(f.name) + "(";
  bool first = true;
  for (const auto& arg : f.args) {
    auto it = args.find(arg.name);
    // Arguments left out are not mentioned in the call, so their declared defaults apply. This
    // works because the others are passed by name.
    if (it == args.end()) continue;
    if (!first) call += ", ";
    first = false;
    // Each argument arrives as JSON and is converted by the database to the declared type.
    std::string p = add_param(st, it->dump()) + "::jsonb";
    std::string value;
    if (arg.type == "jsonb" || arg.type == "json") {
      // Without the CASE, a JSON null would arrive as the json value null instead of SQL NULL. `p`
      // appears twice but names the same parameter.
      value = "(CASE WHEN jsonb_typeof(" + p + ") = 'null' THEN NULL ELSE " + p + " END)::" + arg.type;
    } else if (arg.category == 'A') {
      // The elements are unpacked as text and the resulting array is cast, so [1,2] can become
      // integer[].
      value = "(CASE WHEN jsonb_typeof(" + p + ") = 'null' THEN NULL ELSE ARRAY(SELECT jsonb_array_elements_text(" +
              p + ")) END)::" + arg.type;
    } else {
      // The empty path selects the whole value as plain text, without quotes for a string, and
      // turns JSON null into SQL NULL.
      value = "(" + p + " #>> '{}')::" + arg.type;
    }
    call += quote_ident(arg.name) + " => " + value;
  }
  call += ")";
  if (f.returns_void) {
    st.text = "SELECT " + call + ", NULL::text";
  } else if (f.returns_set) {
    // json_agg gives NULL when there are no rows, so coalesce supplies an empty array. The result
    // is a single row with one column.
    st.text = "SELECT coalesce(json_agg(r), '[]')::text FROM " + call + " r";
  } else {
    // A procedure may answer a refusal without raising (so that what it recorded is kept) by setting
    // response.status for this transaction, as hosted projects allow. The subquery runs the call
    // before the setting is read.
    st.text = "SELECT r.j, current_setting('response.status', true) FROM (SELECT to_json(" + call +
              ")::text AS j OFFSET 0) r";
  }
  return st;
}

}  // namespace tv
