/*
 * Follows a query string through its stages: parse_form_query decodes it, parse_rest_query checks
 * it against the known columns, and the builders turn the result into SQL text plus parameters.
 * The tests compare that text and the parameter order, since each placeholder number must match
 * its position in params. Refused input is checked by error code. The last tests cover procedure
 * calls and the choice of a function by its argument names.
 */
#include <gtest/gtest.h>

#include "rest_query.hpp"
#include "sql_builder.hpp"

namespace tv {
namespace {
const std::unordered_set<std::string> question_columns = {"id",          "session_id", "body",       "status",
                                                          "votes_count", "created_at", "answered_at"};

// ADD_FAILURE records the message but does not stop, so for a refused query the std::get below
// throws and ends the test.
RestQuery parse_ok(std::string_view query) {
  auto params = parse_form_query(query);
  EXPECT_TRUE(std::holds_alternative<QueryParams>(params)) << query;
  auto q = parse_rest_query(std::get<QueryParams>(params), question_columns);
  if (auto* e = std::get_if<QueryError>(&q)) ADD_FAILURE() << query << ": " << e->message;
  return std::get<RestQuery>(q);
}

// Returns the error of whichever stage refuses first, or nullopt when the query is accepted.
std::optional<QueryError> parse_error(std::string_view query) {
  auto params = parse_form_query(query);
  if (auto* e = std::get_if<QueryError>(&params)) return *e;
  auto q = parse_rest_query(std::get<QueryParams>(params), question_columns);
  if (auto* e = std::get_if<QueryError>(&q)) return *e;
  return std::nullopt;
}

TEST(RestQuery, ReadsTheClientsQueriesIntoBoundParameters) {
  auto q = parse_ok(
      "select=id%2Csession_id%2Cbody%2Cstatus%2Cvotes_count%2Ccreated_at%2Canswered_at"
      "&session_id=eq.a0000000-0000-4000-8000-000000000001&order=created_at.desc&limit=500");
  EXPECT_FALSE(q.select_all);
  EXPECT_EQ(q.select.size(), 7u);
  ASSERT_EQ(q.filters.size(), 1u);
  EXPECT_EQ(q.filters[0].op, FilterOp::eq);
  // Filters take their placeholders before the limit, so the session id is $1 and the limit $2.
  // The limit travels as the text 500 and is cast to bigint in the SQL.
  auto st = build_select("questions", q);
  EXPECT_EQ(st.text,
            "SELECT row_to_json(t)::text FROM (SELECT \"id\", \"session_id\", \"body\", \"status\", \"votes_count\", "
            "\"created_at\", \"answered_at\" FROM public.\"questions\" WHERE \"session_id\" = $1 ORDER BY "
            "\"created_at\" DESC LIMIT $2::bigint) t");
  ASSERT_EQ(st.params.size(), 2u);
  EXPECT_EQ(st.params[0], "a0000000-0000-4000-8000-000000000001");
  EXPECT_EQ(st.params[1], "500");
}

TEST(RestQuery, EveryOperatorHasItsComparison) {
  // Two conditions on votes_count are joined with AND, and is.null takes no placeholder. The
  // second order column names no direction and gets ASC.
  auto q = parse_ok("select=*&status=neq.hidden&votes_count=gte.2&votes_count=lt.10&created_at=gt.2030-06-01T12%3A00%3A00.000Z"
                    "&created_at=lte.2031-01-01&answered_at=is.null&order=votes_count.asc.nullslast,created_at");
  auto st = build_select("questions", q);
  EXPECT_NE(st.text.find("\"status\" <> $1"), std::string::npos);
  EXPECT_NE(st.text.find("\"votes_count\" >= $2 AND \"votes_count\" < $3"), std::string::npos);
  EXPECT_NE(st.text.find("\"created_at\" > $4 AND \"created_at\" <= $5"), std::string::npos);
  EXPECT_NE(st.text.find("\"answered_at\" IS NULL"), std::string::npos);
  EXPECT_NE(st.text.find("ORDER BY \"votes_count\" ASC NULLS LAST, \"created_at\" ASC"), std::string::npos);
  // Index 3 is placeholder $4, because params counts from zero; the %3A escapes have become
  // colons.
  EXPECT_EQ(st.params[3], "2030-06-01T12:00:00.000Z");
}

TEST(RestQuery, InListsKeepQuotedCommasAndBecomeOneArrayParameter) {
  auto q = parse_ok("select=session_id%2Cstatus%2Cvotes_count&session_id=in.%28a1%2Cb2%2C%22has%2Ccomma%22%29");
  ASSERT_EQ(q.filters[0].list, (std::vector<std::string>{"a1", "b2", "has,comma"}));
  auto st = build_select("questions", q);
  EXPECT_NE(st.text.find("\"session_id\" = ANY($1)"), std::string::npos);
  // The whole list is one parameter holding a PostgreSQL array literal. Its items are quoted, so
  // the comma inside the third one does not split it.
  EXPECT_EQ(st.params[0], R"({"a1","b2","has,comma"})");
}

TEST(RestQuery, InListEdgeCases) {
  // Empty parentheses mean no items, while a trailing comma adds an empty string as a second item.
  EXPECT_EQ(parse_in_list("()"), std::vector<std::string>{});
  EXPECT_EQ(parse_in_list("(a,)"), (std::vector<std::string>{"a", ""}));
  // A quote inside a quoted item ends it only before a comma or the closing parenthesis, so the
  // quote before y stays part of the value.
  EXPECT_EQ(parse_in_list(R"(("x"y",z))"), (std::vector<std::string>{"x\"y", "z"}));
  EXPECT_EQ(parse_in_list(R"x(("(a)"))x"), (std::vector<std::string>{"(a)"}));
  EXPECT_FALSE(parse_in_list("a,b"));
  // A parenthesis is accepted as text only inside quotes.
  EXPECT_FALSE(parse_in_list("(a(b)"));
  EXPECT_FALSE(parse_in_list(R"x(("open)x"));
}

TEST(RestQuery, ValuesThatLookLikeSqlStayParameters) {
  // Decoding turns + into a space and %3B into a semicolon, so the values really hold SQL. They
  // may appear in params but not in the statement text.
  auto q = parse_ok("body=eq.x%27%3B+DROP+TABLE+questions%3B--&status=in.(%22a%27%29%3B--%22,b)");
  auto st = build_select("questions", q);
  EXPECT_EQ(st.text.find("DROP"), std::string::npos);
  EXPECT_EQ(st.params[0], "x'; DROP TABLE questions;--");
  EXPECT_EQ(st.params[1], R"x({"a');--","b"})x");
  // Quotes and backslashes each get a backslash in front. Without it, the quote in the first item
  // would end that item and its brace would close the array.
  EXPECT_EQ(pg_array_literal({"a\"}", "b\\"}), R"({"a\"}","b\\"})");
}

TEST(RestQuery, RefusesAnythingOutsideTheGrammar) {
  struct Case {
    const char* query;
    const char* code;
  };
  // 42703 is PostgreSQL's code for an undefined column, and TV_QUERY marks a breach of the
  // grammar. A key that is not a reserved word is taken as a column name, so or=(...) fails as an
  // unknown column. The twenty-digit limit does not fit in 64 bits. Unlike a filter, a limit may
  // not be repeated.
  const Case cases[] = {
      {"select=id,secret_owner", "42703"},
      {"select=id,body::text", "TV_QUERY"},
      {"select=count(*)", "TV_QUERY"},
      {"select=author:id", "TV_QUERY"},
      {"select=sessions(id)", "TV_QUERY"},
      {"select=id,", "TV_QUERY"},
      {"id%22%3B+DROP+TABLE+x%3B--=eq.1", "42703"},
      {"owner_id=eq.1", "42703"},
      {"or=(id.eq.1,id.eq.2)", "42703"},
      {"id=like.*a*", "TV_QUERY"},
      {"id=not.eq.1", "TV_QUERY"},
      {"id=1", "TV_QUERY"},
      {"id=is.nothing", "TV_QUERY"},
      {"id=in.1,2", "TV_QUERY"},
      {"order=created_at.sideways", "TV_QUERY"},
      {"order=created_at;drop.desc", "42703"},
      {"order=created_at.desc.nullsfirst.asc", "TV_QUERY"},
      {"limit=-1", "TV_QUERY"},
      {"limit=10;", "TV_QUERY"},
      {"limit=1&limit=2", "TV_QUERY"},
      {"limit=99999999999999999999", "TV_QUERY"},
      {"id=eq.%zz", "TV_QUERY"},
      {"id=eq.%4", "TV_QUERY"},
      {"body=eq.a%00b", "TV_QUERY"},
  };
  for (const auto& c : cases) {
    auto error = parse_error(c.query);
    ASSERT_TRUE(error) << c.query;
    EXPECT_EQ(error->status, 400) << c.query;
    EXPECT_EQ(error->code, c.code) << c.query;
  }
}

TEST(RestQuery, UpdatesSetOnlyKnownColumnsWithParameters) {
  auto q = parse_ok("id=eq.q0000000-0000-4000-8000-000000000001");
  // The SET values are numbered before the filters, so the new status is $1 and the id $2.
  auto ok = build_update("questions", q, {{"status", "answered"}}, question_columns, false);
  ASSERT_TRUE(std::holds_alternative<SqlStatement>(ok));
  auto& st = std::get<SqlStatement>(ok);
  EXPECT_EQ(st.text, "UPDATE public.\"questions\" SET \"status\" = $1 WHERE \"id\" = $2");
  EXPECT_EQ(st.params[0], "answered");
  // The whole key is looked up as one column name, so SQL inside it is merely an unknown column.
  auto unknown = build_update("questions", q, {{"status = 'x', body", "y"}}, question_columns, false);
  ASSERT_TRUE(std::holds_alternative<QueryError>(unknown));
  EXPECT_EQ(std::get<QueryError>(unknown).status, 400);
  EXPECT_TRUE(std::holds_alternative<QueryError>(build_update("questions", q, nlohmann::json::object(), question_columns, false)));
  EXPECT_TRUE(std::holds_alternative<QueryError>(build_update("questions", q, nlohmann::json::array(), question_columns, false)));
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after a. PostgreSQL text cannot hold that byte.
  EXPECT_TRUE(std::holds_alternative<QueryError>(build_update("questions", q, {{"body", std::string("a\0b", 3)}}, question_columns, false)));
  auto returning = build_update("questions", q, {{"answered_at", nullptr}}, question_columns, true);
  auto& rt = std::get<SqlStatement>(returning);
  // A JSON null becomes an empty optional, which is SQL NULL, not the text null.
  EXPECT_FALSE(rt.params[0].has_value());
  EXPECT_NE(rt.text.find("RETURNING *"), std::string::npos);
}

TEST(RestQuery, ProcedureCallsNameTheirArgumentsAndCastFromJson) {
  FunctionInfo f{"create_poll",
                 {{"p_session_id", "uuid", 'U'}, {"p_question", "text", 'S'}, {"p_options", "text[]", 'A'}},
                 0,
                 false,
                 false};
  // Each argument is sent as JSON text, which is why the first parameter keeps its quotes. For
  // scalar arguments #>> '{}' strips them before the cast. The argument marked 'A' is unpacked
  // element by element into an array, with JSON null giving SQL NULL.
  auto st = build_rpc_call(f, {{"p_session_id", "a0"}, {"p_question", "Q?"}, {"p_options", {"a", "b"}}});
  // OFFSET 0 stops PostgreSQL from folding the subquery into the outer SELECT, so the procedure
  // call stays in the inner query. The true passed to current_setting gives NULL instead of an
  // error when the procedure set no status.
  EXPECT_EQ(st.text,
            "SELECT r.j, current_setting('response.status', true) FROM (SELECT to_json(public.\"create_poll\"("
            "\"p_session_id\" => ($1::jsonb #>> '{}')::uuid, \"p_question\" => "
            "($2::jsonb #>> '{}')::text, \"p_options\" => (CASE WHEN jsonb_typeof($3::jsonb) = 'null' THEN NULL ELSE "
            "ARRAY(SELECT jsonb_array_elements_text($3::jsonb)) END)::text[]))::text AS j OFFSET 0) r");
  EXPECT_EQ(st.params[0], "\"a0\"");
  EXPECT_EQ(st.params[2], R"(["a","b"])");
}

TEST(Schema, FindsTheOverloadThatTheNamedArgumentsFit) {
  Schema s;
  s.functions.emplace("end_session", FunctionInfo{"end_session", {{"p_session_id", "uuid", 'U'}}, 0, false, true});
  // The 1 after the argument list lets one argument be left out, so this function matches with or
  // without p_title. end_session has 0 there and needs its argument.
  s.functions.emplace("create_session", FunctionInfo{"create_session", {{"p_title", "text", 'S'}}, 1, false, false});
  EXPECT_TRUE(s.find_function("end_session", {"p_session_id"}));
  EXPECT_FALSE(s.find_function("end_session", {}));
  // A name the function does not declare rules it out, even when the required one is present.
  EXPECT_FALSE(s.find_function("end_session", {"p_session_id", "p_other"}));
  EXPECT_TRUE(s.find_function("create_session", {}));
  EXPECT_TRUE(s.find_function("create_session", {"p_title"}));
  EXPECT_FALSE(s.find_function("pg_sleep", {}));
}

}  // namespace
}  // namespace tv
