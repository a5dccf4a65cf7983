/*
 * Runs one thread with its own database connection that turns notifications on the realtime
 * channel into broadcasts on the hub. Each connection first issues LISTEN, then loads the schema
 * into the shared cache, and only then sets listener_ready and waits for messages. When the
 * connection fails, the thread drops it and starts over after a growing pause. stop() raises a
 * flag that the loops check between waits, then joins the thread.
 */
#include "notify_listener.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "log.hpp"
#include "realtime_frame.hpp"
#include "realtime_hub.hpp"

namespace tv {

NotifyListener::NotifyListener(std::string conninfo, GatewayContext& ctx) : conninfo_(std::move(conninfo)), ctx_(ctx) {}

NotifyListener::~NotifyListener() { stop(); }

void NotifyListener::start() { thread_ = std::thread([this] { run(); }); }

void NotifyListener::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void NotifyListener::dispatch(const char* payload) {
  auto doc = nlohmann::json::parse(payload, nullptr, false);
  // On a non-const object, operator[] adds a null for a missing key, so an absent topic or event
  // fails is_string and is logged here.
  if (doc.is_discarded() || !doc.is_object() || !doc["topic"].is_string() || !doc["event"].is_string()) {
    log::warn("ignoring a realtime notification that is not {topic, event, payload, private}");
    return;
  }
  // Private unless the message says false outright: a missing or non-boolean value counts as
  // private.
  bool is_private = !doc.contains("private") || !doc["private"].is_boolean() || doc["private"].get<bool>();
  const auto& payload_json = doc.contains("payload") ? doc["payload"] : nlohmann::json::object();
  std::string topic = doc["topic"].get<std::string>();
  auto frame = std::make_shared<const std::string>(
      encode_broadcast_body("realtime:" + topic, doc["event"].get<std::string>(),
                       payload_json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  ctx_.hub->publish(topic, is_private, std::move(frame));
}

void NotifyListener::run() {
  bool connected_before = false;
  int backoff_ms = 100;
  while (!stopping_) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    bool ready = false;
    if (PQstatus(conn) == CONNECTION_OK) {
      // PQexec runs the three statements in turn, stops at the first error and returns the last
      // result, so one status check covers them all.
      PGresult* r = PQexec(conn, "SET TIME ZONE 'UTC'; SET application_name = 'tv-gateway-listen'; LISTEN realtime");
      ready = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ready) log::error(std::string("could not LISTEN for broadcasts: ") + PQresultErrorMessage(r));
      PQclear(r);
      if (ready) {
        try {
          ctx_.schema->set(load_schema(conn));
        } catch (const std::exception& e) {
          log::error(e.what());
          ready = false;
        }
      }
    }
    if (!ready) {
      if (PQstatus(conn) != CONNECTION_OK) {
        static auto last_report = std::chrono::steady_clock::time_point{};
        if (std::chrono::steady_clock::now() - last_report > std::chrono::seconds(10)) {
          log::warn(std::string("waiting for the database: ") + PQerrorMessage(conn));
          last_report = std::chrono::steady_clock::now();
        }
      }
      PQfinish(conn);
      std::this_thread::sleep_for(std::chrono::milliseconds(backoff_ms));
      // The pauses run 100, 200, 400, 800, 1600 and then 2000 ms; a successful start resets them.
      backoff_ms = std::min(backoff_ms * 2, 2000);
      continue;
    }
    backoff_ms = 100;
    ctx_.listener_ready = true;
    log::info(connected_before ? "reconnected to the database; listening for broadcasts again"
                               : "connected to the database; listening for broadcasts");
    // Broadcasts committed while we were away are gone; clients rejoin and reload.
    if (connected_before) ctx_.hub->signal_gap_to_all();
    connected_before = true;

    int fd = PQsocket(conn);
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      // The 250 ms limit bounds how long an idle thread takes to notice stopping_. An interrupted
      // poll (EINTR) just goes round again.
      int n = ::poll(&p, 1, 250);
      if (n < 0 && errno != EINTR) break;
      if (n > 0) {
        if (!PQconsumeInput(conn)) break;
        // Drains the whole queue: these messages have already left the socket, so poll would not
        // wake for any left behind.
        while (PGnotify* note = PQnotifies(conn)) {
          dispatch(note->extra);
          PQfreemem(note);
        }
      }
      if (PQstatus(conn) != CONNECTION_OK) break;
    }
    ctx_.listener_ready = false;
    if (!stopping_) log::warn("lost the database connection for broadcasts; reconnecting");
    PQfinish(conn);
  }
}

}  // namespace tv
