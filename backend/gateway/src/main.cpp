// tv-gateway: the local backend's gateway. See usage_text() for the command line.
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "db.hpp"
#include "gateway_context.hpp"
#include "http_server.hpp"
#include "keys.hpp"
#include "log.hpp"
#include "notify_listener.hpp"
#include "options.hpp"
#include "realtime_hub.hpp"
#include "schema_cache.hpp"

namespace net = boost::asio;

namespace {
// A thousand realtime sockets need more descriptors than the usual soft limit.
void raise_file_limit() {
  // Raises the soft limit to the hard one, which needs no privilege. A failure is ignored and the
  // old limit stays.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// hardware_concurrency may return 0 when the count is unknown, which is taken as at_least. With
// (4, 8), 2 cores give 4 and 16 give 8.
std::size_t thread_count(std::size_t at_least, std::size_t at_most) {
  std::size_t n = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(n == 0 ? at_least : n, at_least, at_most);
}

// Classes pass their expiry while the gateway runs for days; until something closes them they are
// neither resumable nor among the teacher's past classes. The same job drops classes older than the
// 30 days they stay listed.
class Housekeeping {
 public:
  Housekeeping(net::io_context& ioc, tv::DbPool& db) : timer_(ioc), db_(db) {}

  // Arms a one-shot timer that its own handler arms again, so the first run comes after 10
  // seconds, not at once. The handler holds a bare this: the object must outlive the running
  // handlers, as it does in main, where the threads are joined first.
  void start() {
    timer_.expires_after(std::chrono::seconds(10));
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      run_once();
      start();
    });
  }

 private:
  void run_once() {
    // exchange tests and sets in one step: if the previous job has not finished after 10 seconds,
    // this round is skipped, so jobs do not pile up behind a slow database.
    if (busy_.exchange(true)) return;
    db_.submit([this](tv::PgConnection& conn) {
      tv::Caller service = tv::key_caller(tv::KeyKind::secret);
      try {
        tv::run_transaction(conn, &service, [](tv::PgConnection& c) { c.exec_simple("SELECT private.purge_old_classes()"); });
      } catch (const tv::PgError& e) {
        // A lost connection is not logged here, as it would repeat each round of an outage; the
        // notify listener reports an unreachable database.
        if (!e.connection_lost) tv::log::warn(std::string("closing expired classes failed: ") + e.what());
      }
      // Reached after a caught PgError too, so one failed round does not block the next.
      busy_ = false;
    });
  }

  net::steady_timer timer_;
  tv::DbPool& db_;
  std::atomic<bool> busy_{false};
};
}  // namespace

int main(int argc, char** argv) {
  auto parsed = tv::parse_options(argc, argv);
  if (auto* error = std::get_if<tv::OptionsError>(&parsed)) {
    if (!error->message.empty()) std::fprintf(stderr, "tv-gateway: %s\n", error->message.c_str());
    std::fputs(tv::usage_text().c_str(), stderr);
    // An empty message prints only the usage and exits with 0; a real error exits with 2.
    return error->message.empty() ? 0 : 2;
  }
  const auto& options = std::get<tv::Options>(parsed);
  raise_file_limit();

  tv::GatewayContext ctx;
  try {
    ctx.keys = tv::load_or_create_keys(options.keys_path);
  } catch (const std::exception& e) {
    tv::log::error(e.what());
    return 1;
  }
  ctx.issuer = "http://" + options.listen_host + ":" + std::to_string(options.listen_port) + "/auth/v1";
  ctx.origins = tv::OriginPolicy(tv::allowed_origins(options));
  if (options.mail_host) ctx.mail = tv::MailUpstream{*options.mail_host, options.mail_port};

  tv::SchemaCache schema;
  tv::RealtimeHub hub;
  // Database workers mostly wait on the server, so even a small machine gets a few.
  tv::DbPool db(options.pg_conninfo, thread_count(4, 8));
  // ctx keeps bare pointers to these locals, so they are set before any listener starts and must
  // live until the threads are joined.
  ctx.db = &db;
  ctx.schema = &schema;
  ctx.hub = &hub;

  net::io_context ioc;
  std::optional<std::filesystem::path> student_root;
  if (options.student_root) student_root = std::filesystem::path(*options.student_root);
  // make_address throws on text that is not a numeric address, and the listener throws when it
  // cannot bind; both end in the catch below.
  try {
    auto api = std::make_shared<tv::HttpListener>(
        ioc, net::ip::tcp::endpoint(net::ip::make_address(options.listen_host), options.listen_port), ctx,
        tv::SiteKind::api);
    auto student = std::make_shared<tv::HttpListener>(
        ioc, net::ip::tcp::endpoint(net::ip::make_address(options.student_host), options.student_port), ctx,
        tv::SiteKind::student, student_root);
    api->start();
    student->start();
    if (options.web_host) {
      auto web = std::make_shared<tv::HttpListener>(
          ioc, net::ip::tcp::endpoint(net::ip::make_address(*options.web_host), options.web_port), ctx,
          tv::SiteKind::web, std::filesystem::path(*options.web_root));
      web->start();
    }
  } catch (const std::exception& e) {
    tv::log::error(std::string("cannot listen: ") + e.what() + "; is another gateway running on that port?");
    return 1;
  }

  tv::NotifyListener listener(options.pg_conninfo, ctx);
  listener.start();

  Housekeeping housekeeping(ioc, db);
  housekeeping.start();

  net::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    tv::log::info("stopping");
    // Makes each run() call return without waiting for pending handlers, which lets main go on to
    // join the threads.
    ioc.stop();
  });
  tv::log::info("listening on http://" + options.listen_host + ":" + std::to_string(options.listen_port) +
                " (API) and http://" + options.student_host + ":" + std::to_string(options.student_port) +
                " (student site)" +
                (options.web_host ? " and http://" + *options.web_host + ":" + std::to_string(options.web_port) +
                                        " (browser variant)"
                                  : std::string()));

  std::vector<std::thread> threads;
  std::size_t n = thread_count(1, 4);
  // Starts at 1 because the main thread also calls run(): with n = 4, three threads are added.
  for (std::size_t i = 1; i < n; ++i) threads.emplace_back([&] { ioc.run(); });
  ioc.run();
  // Joining comes first so that no handler is still running when the listener and then the pool
  // are stopped.
  for (auto& t : threads) t.join();
  listener.stop();
  db.stop();
  return 0;
}
