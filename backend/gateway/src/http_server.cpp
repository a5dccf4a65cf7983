/*
 * Accepts TCP connections and serves HTTP on them, as the API or as a static site depending on the
 * SiteKind. HttpListener gives each socket to an HttpSession, which loops through read, on_read, a
 * handler and write, and reads again only once the answer has gone out. req_ therefore stays in
 * place while a handler works, and write relies on it for version, method and origin. Handlers
 * that finish on another thread post their answer back to the session's strand, and a WebSocket
 * upgrade moves the stream to a RealtimeSession and ends the loop.
 */
#include "http_server.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "auth_api.hpp"
#include "log.hpp"
#include "mail_proxy.hpp"
#include "pg_error.hpp"
#include "realtime_session.hpp"
#include "rest_api.hpp"
#include "rest_query.hpp"
#include "static_files.hpp"

namespace tv {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {
constexpr const char* allowed_headers =
    "apikey, authorization, x-client-info, x-supabase-api-version, content-type, accept-profile, content-profile, "
    "prefer, x-retry-count";

// Kept alive by the shared_ptr that each pending callback holds; when no operation is left, the
// session is destroyed and its socket closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, GatewayContext& ctx, SiteKind kind,
              const std::optional<std::filesystem::path>& root)
      : stream_(std::move(socket)), ctx_(ctx), kind_(kind), root_(root) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object. The dispatch makes the first read start on the stream's strand.
  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    // A Beast parser handles one message, so each request gets a new one. buffer_ stays, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(ctx_.body_limit);
    parser_->header_limit(32 * 1024);
    // Also bounds the wait between requests: a kept-alive connection that stays quiet for 60
    // seconds ends in on_read with a timeout.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // The peer has gone or stayed silent, so there is nobody to answer. The limit errors below
    // need their own status and must be tested before the general 400.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof)
      return shutdown();
    // Answers to refused requests still carry CORS headers, so a page can read why.
    if (ec && parser_->is_header_done()) req_ = parser_->release();
    if (ec == http::error::body_limit) {
      return reply_and_close(413, rest_error_body("TV_TOO_LARGE", "The request body is larger than " +
                                                                  std::to_string(ctx_.body_limit) + " bytes."));
    }
    if (ec == http::error::header_limit) {
      return reply_and_close(431, rest_error_body("TV_HEADERS_TOO_LARGE", "The request headers are too large."));
    }
    if (ec) return reply_and_close(400, rest_error_body("TV_BAD_HTTP", "The request is not valid HTTP."));
    req_ = parser_->release();
    // Set afresh for each request, because handle_send_report may have turned it on for an earlier
    // one on the same connection.
    cors_ = kind_ == SiteKind::api;
    if (kind_ != SiteKind::api) return handle_site();
    if (beast::websocket::is_upgrade(req_)) return handle_upgrade();
    handle_api();
  }

  std::string origin() const {
    auto o = header_of(req_, http::field::origin);
    return o ? std::string(*o) : std::string();
  }

  void handle_site() {
    auto [path, query] = split_target(req_.target());
    // Has to come before the method check, which would refuse the POST and OPTIONS that this path
    // needs.
    if (kind_ == SiteKind::student && path == "/api/send-report") return handle_send_report();
    if (req_.method() != http::verb::get && req_.method() != http::verb::head) {
      ApiResponse r;
      r.status = 405;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "Only GET and HEAD are served here.\n";
      return write(std::move(r));
    }
    auto accept = header_of(req_, http::field::accept_encoding);
    write(serve_static(root_, path, accept ? *accept : std::string_view()));
  }

  // The desktop's windows and the browser variant ask the student origin to mail a report, so this
  // one path answers their origins' preflights; everything else on the site is same-origin.
  void handle_send_report() {
    std::string from = origin();
    // A request without an Origin header passes, as same-origin GETs and non-browser clients often
    // send none.
    if (!from.empty() && !ctx_.origins.allowed(from))
      return write(json_response(403, "{\"error\":\"forbidden_origin\"}"));
    cors_ = true;
    if (req_.method() == http::verb::options) {
      ApiResponse r = empty_response(204);
      r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
      r.headers.emplace_back("Access-Control-Allow-Headers", "authorization, content-type");
      r.headers.emplace_back("Access-Control-Max-Age", "600");
      return write(std::move(r));
    }
    if (req_.method() != http::verb::post) return write(json_response(405, "{\"error\":\"method\"}"));
    // May be called from another thread. The post brings the write back to the strand, and `self`
    // keeps the session alive until then.
    auto respond = [self = shared_from_this()](ApiResponse r) {
      net::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable { self->write(std::move(r)); });
    };
    forward_to_mail(stream_.get_executor(), ctx_.mail, req_, respond);
  }

  void handle_upgrade() {
    auto [path, query] = split_target(req_.target());
    if (path != "/realtime/v1/websocket")
      return write(json_response(404, rest_error_body("TV_PATH", "WebSocket connections go to /realtime/v1/websocket.")));
    // Key and version come from the query string, since browsers cannot add headers of their own
    // to a WebSocket handshake. Both are copied, so moving req_ below does not touch them.
    std::string apikey = query_value(query, "apikey").value_or("");
    std::string vsn = query_value(query, "vsn").value_or("");
    if (classify_key(apikey, ctx_.keys) == KeyKind::none)
      return write(json_response(401, rest_error_body("TV_INVALID_API_KEY", "Invalid API key")));
    if (vsn != "2.0.0")
      return write(json_response(400, rest_error_body("TV_VSN", "This server speaks the realtime protocol vsn=2.0.0 only.")));
    // Takes over the socket. No read or write may follow here, and this session ends when its last
    // callback returns.
    std::make_shared<RealtimeSession>(std::move(stream_), ctx_, apikey)->run(std::move(req_));
  }

  void handle_api() {
    std::string from = origin();
    if (!from.empty() && !ctx_.origins.allowed(from))
      return write(json_response(403, rest_error_body("TV_ORIGIN", "Requests from the origin " + from +
                                                                          " are not allowed by this server.")));
    // Preflights are answered before path and key are looked at, because browsers send them
    // without the apikey header.
    if (req_.method() == http::verb::options) {
      ApiResponse r = empty_response(204);
      r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
      r.headers.emplace_back("Access-Control-Allow-Headers", allowed_headers);
      r.headers.emplace_back("Access-Control-Max-Age", "600");
      return write(std::move(r));
    }
    auto [path, query] = split_target(req_.target());
    auto respond = [self = shared_from_this()](ApiResponse r) {
      net::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable { self->write(std::move(r)); });
    };
    // Both prefixes are 8 characters long, so "/auth/v1/token" passes "/token" on. A match proves
    // that the path has at least 8 characters, which keeps substr(8) in range. The views point
    // into req_, so a handler that finishes later must copy what it needs.
    if (path.substr(0, 8) == "/auth/v1") return handle_auth(ctx_, req_, path.substr(8), query, respond);
    if (path.substr(0, 8) == "/rest/v1") return handle_rest(ctx_, req_, path.substr(8), query, respond);
    write(json_response(404, rest_error_body("TV_PATH", "There is nothing at this path; the API lives under /auth/v1, /rest/v1 and /realtime/v1.")));
  }

  void write(ApiResponse r, bool close_after = false) {
    // async_write needs the message until it completes, so the callback holds this shared_ptr as
    // well.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), req_.version());
    bool keep_alive = !close_after && req_.keep_alive();
    res->keep_alive(keep_alive);
    if (!r.content_type.empty()) res->set(http::field::content_type, r.content_type);
    for (auto& [name, value] : r.headers) res->set(name, value);
    std::string from = origin();
    // A refused origin gets its answer without these headers, and the browser then hides the
    // content from the page. Vary tells caches that the answer depends on the origin.
    if (cors_ && !from.empty() && ctx_.origins.allowed(from)) {
      res->set(http::field::access_control_allow_origin, from);
      res->set(http::field::vary, "Origin");
      res->set(http::field::access_control_expose_headers, "X-Supabase-Api-Version, Content-Range");
    }
    if (req_.method() != http::verb::head) res->body() = std::move(r.body);
    res->prepare_payload();
    // A HEAD answer states the length that a GET would have: a 120-byte body gives Content-Length
    // 120 and sends nothing. This must follow prepare_payload, which would set the length from the
    // empty body, and it works because r.body was not moved for HEAD.
    if (req_.method() == http::verb::head && r.body.size()) res->content_length(r.body.size());
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) return self->shutdown();
      self->read();
    });
  }

  // Closes because after a failed parse the place where the next request would start is unknown.
  void reply_and_close(unsigned status, std::string body) { write(json_response(status, std::move(body)), true); }

  void shutdown() {
    beast::error_code ec;
    // Ends the sending side only; errors are ignored, as the peer may already be gone.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest req_;
  GatewayContext& ctx_;
  SiteKind kind_;
  bool cors_ = false;
  // Refers to the listener's own root_, so the listener must outlive its sessions.
  const std::optional<std::filesystem::path>& root_;
};
}  // namespace

HttpListener::HttpListener(net::io_context& ioc, const tcp::endpoint& endpoint, GatewayContext& ctx, SiteKind kind,
                           std::optional<std::filesystem::path> root)
    : ioc_(ioc), acceptor_(ioc), retry_timer_(ioc), ctx_(ctx), kind_(kind), root_(std::move(root)) {
  // These calls throw on failure, so a port in use stops construction. The order is fixed:
  // reuse_address has to be set before bind to have an effect.
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void HttpListener::start() { accept(); }

void HttpListener::accept() {
  // Each connection gets its own strand, so a session's callbacks never overlap even if several
  // threads run the io_context. `self` requires the listener to be owned by a shared_ptr before
  // start is called.
  acceptor_.async_accept(net::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      std::make_shared<HttpSession>(std::move(socket), self->ctx_, self->kind_, self->root_)->run();
    } else if (ec == net::error::operation_aborted) {
      return;
    } else {
      // Out of file descriptors or similar: keep serving the sockets we have and try again shortly.
      log::warn("accepting a connection failed: " + ec.message());
      // Without the pause, a lasting error would make accept fail again at once and keep a thread
      // busy.
      self->retry_timer_.expires_after(std::chrono::milliseconds(100));
      self->retry_timer_.async_wait([self](beast::error_code) { self->accept(); });
      return;
    }
    self->accept();
  });
}

}  // namespace tv
