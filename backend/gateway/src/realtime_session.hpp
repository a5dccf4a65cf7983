#pragma once
// One realtime socket: joins, leaves, heartbeats, token updates and the broadcasts it receives.
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "caller.hpp"
#include "gateway_context.hpp"
#include "realtime_frame.hpp"
#include "realtime_hub.hpp"

namespace tv {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Frames waiting for a socket; past this the socket is too slow and is dropped.
constexpr std::size_t realtime_queue_limit = 1024;
constexpr std::size_t realtime_channel_limit = 100;
constexpr std::size_t realtime_frame_limit = 64 * 1024;

class RealtimeSession : public BroadcastTarget, public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(beast::tcp_stream&& stream, GatewayContext& ctx, std::string apikey);
  ~RealtimeSession() override;
  void run(HttpRequest req);

  void deliver(std::shared_ptr<const std::string> frame, const std::string& topic, bool is_private) override;
  void signal_gap() override;

 private:
  struct Channel {
    std::string join_ref;
    bool is_private = false;
    bool joined = false;  // authorised and subscribed
    std::uint64_t generation = 0;
    Caller caller;
    std::optional<std::string> reply_ref;  // the join's ref while its reply is owed
  };

  void read();
  void on_read(beast::error_code ec, std::size_t bytes);
  void handle_message(ChannelMessage m);
  void handle_join(ChannelMessage m);
  void handle_leave(const ChannelMessage& m);
  void handle_access_token(const ChannelMessage& m);
  void authorise(const std::string& topic, std::uint64_t generation, bool silent);
  void finish_authorise(const std::string& topic, std::uint64_t generation, bool silent, bool allowed,
                        std::string reason);
  void drop_channel(const std::string& topic, bool send_error);
  void on_broadcast(std::shared_ptr<const std::string> frame, const std::string& topic, bool is_private);
  void send(std::shared_ptr<const std::string> frame, std::string prefix = {});
  void write_next();
  void close_now();
  void unsubscribe_all();
  // Stops the hub delivering this channel's broadcasts here, if it was.
  void leave_hub(const std::string& topic, Channel& ch);

  websocket::stream<beast::tcp_stream> ws_;
  GatewayContext& ctx_;
  std::string apikey_;
  beast::flat_buffer buffer_;
  struct Outgoing {
    std::string prefix;  // empty, or the join_ref part in front of a shared broadcast body
    std::shared_ptr<const std::string> body;
  };
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool closed_ = false;
  std::uint64_t next_generation_ = 1;
  std::size_t authorisations_in_flight_ = 0;
  std::map<std::string, Channel> channels_;  // by full topic, "realtime:<name>"
};

}  // namespace tv
