/*
 * Runs SQL through libpq on a pool of worker threads. A submitted job gets its thread's own
 * connection and normally calls run_transaction, which reconnects if needed, sets the caller's
 * role and claims, runs the body and commits or rolls back. Failures travel as PgError, with
 * connection_lost telling a dead server from a refused statement.
 */
#include "db.hpp"

#include <boost/asio/post.hpp>

#include "log.hpp"

namespace tv {
namespace {
std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? v : "";
}

[[noreturn]] void throw_lost(PGconn* conn) {
  std::string message = conn ? PQerrorMessage(conn) : "no connection";
  throw PgError("08006", message, {}, {}, true);
}

// A failed statement: the database's own error, or a lost connection when it gave none.
[[noreturn]] void throw_failure(PGconn* conn, PGresult* r) {
  // `!r` is tested before `field` reads the result. The error texts belong to the result, so they
  // are copied into the PgError before PQclear frees it.
  if (PQstatus(conn) != CONNECTION_OK || !r || field(r, PG_DIAG_SQLSTATE).empty()) {
    PQclear(r);
    throw_lost(conn);
  }
  PgError error(field(r, PG_DIAG_SQLSTATE), field(r, PG_DIAG_MESSAGE_PRIMARY), field(r, PG_DIAG_MESSAGE_DETAIL),
                field(r, PG_DIAG_MESSAGE_HINT));
  PQclear(r);
  throw error;
}
}  // namespace

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgConnection::~PgConnection() { disconnect(); }

void PgConnection::disconnect() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

bool PgConnection::ensure_connected() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
  disconnect();
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    // A failed PQconnectdb still returns an object that has to be released with PQfinish.
    disconnect();
    return false;
  }
  // Times go out as ISO 8601 in UTC whatever the server's default zone.
  PGresult* r = PQexec(conn_, "SET TIME ZONE 'UTC'; SET application_name = 'tv-gateway'");
  // PQexec stops at the first failing command and returns the last result, so one check covers
  // both SETs.
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok) disconnect();
  return ok;
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  if (!conn_) throw_lost(nullptr);
  std::vector<const char*> values;
  values.reserve(params.size());
  // nullopt becomes SQL NULL. The pointers borrow from `params`, which outlives the call.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  auto status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(r);
  throw_failure(conn_, r);
}

// PQexec takes several commands in one string, which run_transaction needs for "BEGIN; SET LOCAL
// ROLE anon"; PQexecParams, used by exec, allows just one.
void PgConnection::exec_simple(const char* sql) {
  if (!conn_) throw_lost(nullptr);
  PGresult* r = PQexec(conn_, sql);
  auto status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    PQclear(r);
    return;
  }
  throw_failure(conn_, r);
}

void run_transaction(PgConnection& conn, const Caller* caller, const std::function<void(PgConnection&)>& body) {
  // The role comes from a fixed set, never from the request's text.
  const char* begin = "BEGIN";
  if (caller) {
    if (caller->role == "anon") begin = "BEGIN; SET LOCAL ROLE anon";
    else if (caller->role == "authenticated") begin = "BEGIN; SET LOCAL ROLE authenticated";
    else if (caller->role == "service_role") begin = "BEGIN; SET LOCAL ROLE service_role";
    else throw PgError("28000", "unknown role");
  }
  for (int attempt = 0;; ++attempt) {
    if (!conn.ensure_connected()) throw PgError("08006", "the database is not reachable", {}, {}, true);
    try {
      conn.exec_simple(begin);
      break;
    } catch (const PgError& e) {
      // libpq may still report a healthy connection after the server has gone, and BEGIN is where
      // that shows. The first loss leads to a reconnect, the second is thrown.
      if (!e.connection_lost || attempt > 0) throw;
      conn.disconnect();
    }
  }
  try {
    if (caller) {
      // The final `true` limits the setting to this transaction, as SET LOCAL does for the role,
      // so nothing carries over to the next request on this connection.
      conn.exec("SELECT set_config('request.jwt.claims', $1, true)", {caller->claims.dump()});
    }
    body(conn);
    conn.exec_simple("COMMIT");
  } catch (...) {
    // A lost connection has nothing to roll back; the next ensure_connected replaces it.
    if (conn.raw() && PQstatus(conn.raw()) == CONNECTION_OK) {
      PGresult* r = PQexec(conn.raw(), "ROLLBACK");
      PQclear(r);
    }
    throw;
  }
}

DbPool::DbPool(std::string conninfo, std::size_t threads) : conninfo_(std::move(conninfo)), pool_(threads) {}

DbPool::~DbPool() { stop(); }

void DbPool::stop() {
  // Jobs that have not started are dropped and running ones are waited for. The jobs hold `this`,
  // so the join must finish before the members go.
  pool_.stop();
  pool_.join();
}

void DbPool::submit(std::function<void(PgConnection&)> job) {
  boost::asio::post(pool_, [this, job = std::move(job)] {
    // Opened by the thread's first job, reused by later ones and closed when the thread ends, so
    // no two threads share a connection.
    thread_local std::unique_ptr<PgConnection> conn;
    if (!conn) conn = std::make_unique<PgConnection>(conninfo_);
    try {
      job(*conn);
    } catch (const std::exception& e) {
      log::error(std::string("a database job failed unexpectedly: ") + e.what());
    }
  });
}

}  // namespace tv
