#pragma once
// PostgreSQL access: one connection per worker thread, requests run as their caller.
#include <libpq-fe.h>

#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "caller.hpp"
#include "pg_error.hpp"

namespace tv {

class PgResult {
 public:
  explicit PgResult(PGresult* r = nullptr) : r_(r, &PQclear) {}
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
  std::string value(int row, int col) const {
    return std::string(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
  }
  std::string affected() const { return PQcmdTuples(r_.get()); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

class PgConnection {
 public:
  explicit PgConnection(std::string conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects (again) when there is no healthy connection; false when the server cannot be reached.
  bool ensure_connected();
  void disconnect();
  PGconn* raw() const { return conn_; }

  // Throws PgError; connection_lost is set when the server went away.
  PgResult exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
  void exec_simple(const char* sql);

 private:
  std::string conninfo_;
  PGconn* conn_ = nullptr;
};

// BEGIN; SET LOCAL ROLE; request.jwt.claims; body; COMMIT. With no caller it runs as the
// connection's own role (the gateway's auth tables). A connection found dead at BEGIN is
// reopened once, since nothing has run yet.
void run_transaction(PgConnection& conn, const Caller* caller, const std::function<void(PgConnection&)>& body);

class DbPool {
 public:
  DbPool(std::string conninfo, std::size_t threads);
  ~DbPool();
  // Runs `job` on a worker with that worker's own connection.
  void submit(std::function<void(PgConnection&)> job);
  void stop();

 private:
  std::string conninfo_;
  boost::asio::thread_pool pool_;
};

}  // namespace tv
