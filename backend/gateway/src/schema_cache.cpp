/*
 * Reads the tables, columns and functions of the public schema through libpq and answers lookups
 * on them. load_schema runs two catalog queries and builds a new Schema, which callers receive as
 * const. SchemaCache swaps whole schemas under a mutex, so a reader sees either the old one or the
 * new one, and never a half-filled one.
 */
#include "schema_cache.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tv {
namespace {
// Frees the result on leaving the scope, also when parsing a row throws.
struct ResultGuard {
  PGresult* r;
  ~ResultGuard() { PQclear(r); }
};

// Covers tables, views, materialized views, partitioned and foreign tables. System columns have
// numbers below 1, and dropped columns keep a row in pg_attribute, so both are filtered out.
constexpr const char* columns_sql = R"(
SELECT c.relname, a.attname
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid
WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f')
  AND a.attnum > 0 AND NOT a.attisdropped)";

// Input arguments only (IN, INOUT, VARIADIC), aligned with their names.
constexpr const char* functions_sql = R"(
SELECT p.proname, p.pronargdefaults, p.proretset, p.prorettype = 'void'::regtype,
  (SELECT coalesce(json_agg(json_build_array(coalesce(p.proargnames[u.i], ''), format_type(u.t, NULL),
                                             (SELECT typcategory FROM pg_type WHERE oid = u.t)) ORDER BY u.i), '[]')
   FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS u(t, i)
   WHERE p.proargmodes IS NULL OR p.proargmodes[u.i] IN ('i', 'b', 'v'))::text
FROM pg_proc p
JOIN pg_namespace n ON n.oid = p.pronamespace
WHERE n.nspname = 'public' AND p.prokind = 'f')";

// The caller owns the result and must clear it.
PGresult* run(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    // Copied before PQclear, because the message belongs to the result.
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    throw std::runtime_error("reading the database catalog failed: " + message);
  }
  return r;
}
}  // namespace

// The pointer leads into this Schema and is valid only as long as it lives; nullptr means an
// unknown table.
const std::unordered_set<std::string>* Schema::columns_of(const std::string& table) const {
  auto it = tables.find(table);
  return it == tables.end() ? nullptr : &it->second;
}

const FunctionInfo* Schema::find_function(const std::string& name, const std::vector<std::string>& arg_names) const {
  auto [begin, end] = functions.equal_range(name);
  // The first overload that fits wins, even if another would fit too.
  for (auto it = begin; it != end; ++it) {
    const FunctionInfo& f = it->second;
    bool all_known = std::all_of(arg_names.begin(), arg_names.end(), [&](const std::string& given) {
      return std::any_of(f.args.begin(), f.args.end(), [&](const FunctionArg& a) { return a.name == given; });
    });
    if (!all_known) continue;
    bool required_given = true;
    // Checks the arguments without a default, which come first. With three arguments and defaults
    // = 1, indexes 0 and 1 are required, as 2 + 1 < 3 is false.
    for (std::size_t i = 0; i + f.defaults < f.args.size(); ++i) {
      if (std::find(arg_names.begin(), arg_names.end(), f.args[i].name) == arg_names.end()) required_given = false;
    }
    if (required_given) return &f;
  }
  return nullptr;
}

std::shared_ptr<const Schema> load_schema(PGconn* conn) {
  auto schema = std::make_shared<Schema>();
  {
    ResultGuard g{run(conn, columns_sql)};
    for (int i = 0; i < PQntuples(g.r); ++i) schema->tables[PQgetvalue(g.r, i, 0)].insert(PQgetvalue(g.r, i, 1));
  }
  {
    ResultGuard g{run(conn, functions_sql)};
    for (int i = 0; i < PQntuples(g.r); ++i) {
      FunctionInfo f;
      f.name = PQgetvalue(g.r, i, 0);
      f.defaults = std::atoi(PQgetvalue(g.r, i, 1));
      // Booleans arrive in text form as "t" or "f".
      f.returns_set = PQgetvalue(g.r, i, 2)[0] == 't';
      f.returns_void = PQgetvalue(g.r, i, 3)[0] == 't';
      bool unnamed = false;
      // Each element is an array of name, type and category, in the order the query builds it.
      for (const auto& a : nlohmann::json::parse(PQgetvalue(g.r, i, 4))) {
        FunctionArg arg{a[0].get<std::string>(), a[1].get<std::string>(), a[2].get<std::string>().c_str()[0]};
        if (arg.name.empty()) unnamed = true;
        f.args.push_back(std::move(arg));
      }
      // Calls name their arguments, so a procedure with an unnamed argument cannot be called.
      if (!unnamed) schema->functions.emplace(f.name, std::move(f));
    }
  }
  return schema;
}

// The lock covers just the copying of the pointer. The caller's copy keeps that schema alive after
// set() has replaced it.
std::shared_ptr<const Schema> SchemaCache::get() const {
  std::lock_guard lock(mutex_);
  return schema_;
}

void SchemaCache::set(std::shared_ptr<const Schema> schema) {
  std::lock_guard lock(mutex_);
  schema_ = std::move(schema);
}

}  // namespace tv
