/*
 * Runs one websocket from the handshake to its close. Each read leads to a handler that updates
 * channels_ and queues replies, and then to the next read. A private join goes through authorise
 * to a database job and comes back in finish_authorise, which subscribes the channel at the hub.
 * No lock guards the session's state: database results, broadcasts and gap signals are posted to
 * the socket's executor before they touch it. Pending handlers hold a shared_ptr to the session,
 * so it must be owned by one before run is called.
 */
#include "realtime_session.hpp"

#include <boost/asio/post.hpp>
#include <array>
#include <chrono>

#include "log.hpp"

namespace tv {
namespace net = boost::asio;
using nlohmann::json;

namespace {
// Clients name channels with this prefix, but the hub and the database check use the bare name:
// "realtime:room" is "room" there.
constexpr std::string_view topic_prefix = "realtime:";
constexpr std::size_t topic_name_limit = 200;

std::shared_ptr<const std::string> shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

std::string token_problem(const CallerResult& r) {
  if (r.jwt_error == JwtError::expired) return "Token has expired";
  return std::string("Invalid token: ") + jwt_error_text(r.jwt_error);
}
}  // namespace

RealtimeSession::RealtimeSession(beast::tcp_stream&& stream, GatewayContext& ctx, std::string apikey)
    : ws_(std::move(stream)), ctx_(ctx), apikey_(std::move(apikey)) {}

// The hub holds only weak pointers, so this runs once the last pending handler has let go, and it
// removes entries that would otherwise stay in the hub's table.
RealtimeSession::~RealtimeSession() { unsubscribe_all(); }

void RealtimeSession::run(HttpRequest req) {
  // The websocket stream's own timeouts take over from here; the TCP stream's timer would
  // otherwise still run and could cut a healthy connection.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  // Clients send a heartbeat every 25 s; a socket silent for a minute (pings unanswered) is gone.
  timeouts.idle_timeout = std::chrono::seconds(60);
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(realtime_frame_limit);
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->close_now();
    self->read();
  });
}

void RealtimeSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); });
}

void RealtimeSession::on_read(beast::error_code ec, std::size_t) {
  if (ec) return close_now();
  std::string data = beast::buffers_to_string(buffer_.data());
  // Empties the buffer, since async_read appends and the next message would otherwise start with
  // this one's bytes.
  buffer_.consume(buffer_.size());
  if (ws_.got_text()) {
    auto message = decode_text_frame(data);
    if (!message) {
      log::warn("closing a realtime socket that sent a frame that is not [join_ref, ref, topic, event, payload]");
      return close_now();
    }
    handle_message(std::move(*message));
  } else {
    auto push = decode_binary_push(data);
    if (!push) {
      log::warn("closing a realtime socket that sent an unreadable binary frame");
      return close_now();
    }
    // Broadcasts come only from the database, after a change commits.
    send(shared_text(encode_reply(push->join_ref, push->ref, push->topic, "error",
                                  json{{"reason", "Broadcasts from clients are not accepted by this server"}})));
  }
  // A handler can close the session, for example when its reply finds the send queue full, so the
  // flag is tested again before reading on.
  if (!closed_) read();
}

void RealtimeSession::handle_message(ChannelMessage m) {
  if (m.event == "heartbeat" && m.topic == "phoenix") {
    return send(shared_text(encode_reply(m.join_ref, m.ref, m.topic, "ok", json::object())));
  }
  if (m.event == "phx_join") return handle_join(std::move(m));
  if (m.event == "phx_leave") return handle_leave(m);
  if (m.event == "access_token") return handle_access_token(m);
  send(shared_text(encode_reply(m.join_ref, m.ref, m.topic, "error",
                                json{{"reason", "The event \"" + m.event + "\" is not supported by this server"}})));
}

// Every refusal comes before channels_ is changed, so a failed rejoin leaves the earlier join of
// that topic working. After that the channel is recorded as not joined, and finish_authorise
// completes it, directly for a public channel or after the database check for a private one.
void RealtimeSession::handle_join(ChannelMessage m) {
  auto refuse = [&](const std::string& reason) {
    send(shared_text(encode_reply(m.join_ref, m.ref, m.topic, "error", json{{"reason", reason}})));
  };
  // The limit counts bytes. The prefix is 9 long, so topics of 10 to 209 bytes pass.
  if (m.topic.size() <= topic_prefix.size() || m.topic.compare(0, topic_prefix.size(), topic_prefix) != 0 ||
      m.topic.size() > topic_prefix.size() + topic_name_limit)
    return refuse("The topic must be \"realtime:\" followed by a channel name of at most 200 characters");
  bool is_private = false;
  auto config = m.payload.find("config");
  if (config != m.payload.end() && config->is_object()) {
    auto priv = config->find("private");
    is_private = priv != config->end() && priv->is_boolean() && priv->get<bool>();
    auto changes = config->find("postgres_changes");
    // An empty list asks for nothing and is accepted; any other value is refused, so the client
    // does not wait for changes that never come.
    if (changes != config->end() && !(changes->is_array() && changes->empty()))
      return refuse("Database change subscriptions are not available on this server; listen to broadcasts");
  }
  // Rejoining a topic already held replaces its entry, so it is allowed even at the limit.
  if (!channels_.count(m.topic) && channels_.size() >= realtime_channel_limit)
    return refuse("Too many channels on one connection");
  // Each private join costs a database query; a socket may not queue up more than it could join.
  if (authorisations_in_flight_ >= realtime_channel_limit) return refuse("Too many joins at once; wait for the replies");
  // A token in the join payload takes precedence over the key given when the socket was opened.
  std::string token = apikey_;
  if (auto t = m.payload.find("access_token"); t != m.payload.end() && t->is_string()) token = t->get<std::string>();
  auto resolved = caller_from_token(token, ctx_.keys, unix_now());
  if (!resolved.ok()) return refuse(token_problem(resolved));

  // Must run before the entry is overwritten: leave_hub needs the old is_private to find the
  // subscription, and the new join may have a different one.
  if (auto old = channels_.find(m.topic); old != channels_.end()) leave_hub(m.topic, old->second);
  Channel& ch = channels_[m.topic];
  ch = Channel{};
  ch.join_ref = m.join_ref.value_or(m.ref.value_or(""));
  ch.is_private = is_private;
  // Marks this particular join, so an answer meant for an earlier one can be recognised and
  // ignored.
  ch.generation = next_generation_++;
  ch.caller = std::move(resolved.caller);
  ch.reply_ref = m.ref;
  if (!is_private) return finish_authorise(m.topic, ch.generation, false, true, {});
  authorise(m.topic, ch.generation, false);
}

// Needs an existing channel entry, which both callers have just written. The job works on copies
// of the caller and name and leaves channels_ alone; only the handler posted back to the executor
// uses the session's state. With silent set, success sends nothing and failure drops the channel
// with an error event instead of a join reply.
void RealtimeSession::authorise(const std::string& topic, std::uint64_t generation, bool silent) {
  ++authorisations_in_flight_;
  Caller caller = channels_.at(topic).caller;
  std::string name = topic.substr(topic_prefix.size());
  ctx_.db->submit([self = shared_from_this(), topic, generation, silent, caller, name](PgConnection& conn) {
    bool allowed = false;
    std::string reason;
    try {
      // The query runs as the channel's caller, and only a single row holding "t" grants access.
      // Any exception leaves allowed false, so a failed check refuses the channel.
      run_transaction(conn, &caller, [&](PgConnection& c) {
        auto r = c.exec("SELECT realtime.can_subscribe($1)", {name});
        allowed = r.rows() == 1 && r.value(0, 0) == "t";
      });
      if (!allowed) reason = "Unauthorized: this user may not receive the channel " + name;
    } catch (const PgError& e) {
      reason = e.connection_lost ? "The database is not reachable right now; try again in a moment"
                                 : std::string("The channel could not be authorised: ") + e.what();
    } catch (const std::exception& e) {
      reason = std::string("The channel could not be authorised: ") + e.what();
    }
    net::post(self->ws_.get_executor(), [self, topic, generation, silent, allowed, reason] {
      // Lowered even if the channel has gone meanwhile, because the count tracks queries and not
      // channels.
      --self->authorisations_in_flight_;
      self->finish_authorise(topic, generation, silent, allowed, reason);
    });
  });
}

void RealtimeSession::finish_authorise(const std::string& topic, std::uint64_t generation, bool silent, bool allowed,
                                       std::string reason) {
  if (closed_) return;
  auto it = channels_.find(topic);
  // If a join with generation 5 is followed by a rejoin with generation 6, the answer for 5 stops
  // here and cannot admit the newer join.
  if (it == channels_.end() || it->second.generation != generation) return;  // left or rejoined meanwhile
  Channel& ch = it->second;
  if (allowed) {
    ch.joined = true;
    ctx_.hub->subscribe(topic.substr(topic_prefix.size()), ch.is_private, shared_from_this());
    if (!silent)
      send(shared_text(encode_reply(ch.join_ref, ch.reply_ref, topic, "ok", json{{"postgres_changes", json::array()}})));
    // The join has been answered, so a later check after a change of identity runs silently.
    ch.reply_ref.reset();
    return;
  }
  if (silent) return drop_channel(topic, true);
  send(shared_text(encode_reply(ch.join_ref, ch.reply_ref, topic, "error", json{{"reason", reason}})));
  channels_.erase(it);
}

// A leave for a topic not held is answered with ok too. Erasing the entry also voids a check still
// under way, since finish_authorise no longer finds the channel.
void RealtimeSession::handle_leave(const ChannelMessage& m) {
  if (auto it = channels_.find(m.topic); it != channels_.end()) {
    leave_hub(m.topic, it->second);
    channels_.erase(it);
  }
  send(shared_text(encode_reply(m.join_ref, m.ref, m.topic, "ok", json::object())));
}

void RealtimeSession::handle_access_token(const ChannelMessage& m) {
  auto it = channels_.find(m.topic);
  auto t = m.payload.find("access_token");
  if (it == channels_.end() || t == m.payload.end() || !t->is_string()) return;
  auto resolved = caller_from_token(t->get<std::string>(), ctx_.keys, unix_now());
  // A token that does not resolve ends the channel at once, without waiting for the old token to
  // expire.
  if (!resolved.ok()) return drop_channel(m.topic, true);
  Channel& ch = it->second;
  bool same_identity = resolved.caller.role == ch.caller.role && resolved.caller.sub == ch.caller.sub;
  // Stored even when the identity is unchanged, because on_broadcast reads the expiry from here; a
  // refreshed token thus extends the channel without a database query.
  ch.caller = std::move(resolved.caller);
  if (same_identity || !ch.is_private) return;
  // Someone else now holds the socket (signed out, or a new user): ask the database again.
  leave_hub(m.topic, ch);
  // The new generation also voids a check still running for the previous identity.
  ch.generation = next_generation_++;
  // A join still waiting for its answer gets it from this check, or the client would time out.
  authorise(m.topic, ch.generation, !ch.reply_ref.has_value());
}

void RealtimeSession::drop_channel(const std::string& topic, bool send_error) {
  auto it = channels_.find(topic);
  if (it == channels_.end()) return;
  leave_hub(topic, it->second);
  // The client answers a channel error by joining again with its current token.
  if (send_error) send(shared_text(encode_text_frame(it->second.join_ref, std::nullopt, topic, "phx_error", json::object())));
  channels_.erase(it);
}

// The hub calls this from another thread, so it only posts. The body is shared between sockets and
// is not copied here.
void RealtimeSession::deliver(std::shared_ptr<const std::string> frame, const std::string& topic, bool is_private) {
  net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame), topic, is_private]() mutable {
    self->on_broadcast(std::move(frame), topic, is_private);
  });
}

void RealtimeSession::on_broadcast(std::shared_ptr<const std::string> frame, const std::string& topic, bool is_private) {
  if (closed_) return;
  std::string full = std::string(topic_prefix) + topic;
  auto it = channels_.find(full);
  // Looked up again because the channel may have been left, rejoined or sent back for
  // authorisation between the hub's call and this handler.
  if (it == channels_.end() || !it->second.joined || it->second.is_private != is_private) return;
  // Expiry is noticed when a broadcast arrives, not by a timer. With expires_at 1000, a broadcast
  // at 999 is sent; at 1000 the channel is dropped and the broadcast is not sent.
  if (it->second.caller.expires_at && unix_now() >= *it->second.caller.expires_at) return drop_channel(full, true);
  send(std::move(frame), broadcast_prefix(it->second.join_ref));
}

void RealtimeSession::signal_gap() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->closed_) return;
    // Names are collected first because drop_channel erases from channels_, which would invalidate
    // the loop's iterator. Channels still awaiting authorisation are left alone.
    std::vector<std::string> topics;
    for (auto& [topic, ch] : self->channels_)
      if (ch.joined) topics.push_back(topic);
    for (auto& topic : topics) self->drop_channel(topic, true);
  });
}

void RealtimeSession::send(std::shared_ptr<const std::string> frame, std::string prefix) {
  if (closed_) return;
  // The frame being written stays in the queue and counts towards the limit, so with 1024 entries
  // held the next send closes the socket.
  if (queue_.size() >= realtime_queue_limit) {
    log::warn("dropping a realtime socket that fell behind (its send queue is full)");
    return close_now();
  }
  queue_.push_back(Outgoing{std::move(prefix), std::move(frame)});
  // A websocket stream allows one write at a time; while one is running, its completion handler
  // picks up the new entry.
  if (!writing_) write_next();
}

void RealtimeSession::write_next() {
  writing_ = true;
  ws_.text(true);
  // The buffers point into this queue entry, so it is popped only after the write completes.
  // Appending to a deque does not move existing elements, so send may add frames meanwhile.
  const Outgoing& next = queue_.front();
  std::array<net::const_buffer, 2> parts{net::buffer(next.prefix), net::buffer(*next.body)};
  ws_.async_write(parts, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->close_now();
    self->queue_.pop_front();
    if (self->queue_.empty() || self->closed_) {
      self->writing_ = false;
      return;
    }
    self->write_next();
  });
}

// Closes the TCP connection without a websocket close handshake. Pending reads and writes then
// finish with an error and come back here, where the flag makes the second call do nothing. queue_
// is not cleared, as an unfinished write may still point into it.
void RealtimeSession::close_now() {
  if (closed_) return;
  closed_ = true;
  unsubscribe_all();
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
}

void RealtimeSession::unsubscribe_all() {
  for (auto& [topic, ch] : channels_) leave_hub(topic, ch);
  channels_.clear();
}

// Passes the raw pointer because this also runs from the destructor, where shared_from_this would
// throw. Clearing joined makes a repeated call harmless and stops on_broadcast from sending frames
// already posted.
void RealtimeSession::leave_hub(const std::string& topic, Channel& ch) {
  if (ch.joined) ctx_.hub->unsubscribe(topic.substr(topic_prefix.size()), ch.is_private, this);
  ch.joined = false;
}

}  // namespace tv
