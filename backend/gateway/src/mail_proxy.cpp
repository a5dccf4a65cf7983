#include "mail_proxy.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>

#include "log.hpp"

namespace tv {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {
ApiResponse mail_error(unsigned status, const char* code) {
  return json_response(status, std::string("{\"error\":\"") + code + "\"}");
}

class MailCall : public std::enable_shared_from_this<MailCall> {
 public:
  MailCall(const net::any_io_executor& ex, MailUpstream upstream, Respond respond)
      : stream_(ex), upstream_(std::move(upstream)), respond_(std::move(respond)) {}

  void start(const HttpRequest& in) {
    // Only what the service reads goes on: no cookies, no other headers of the browser.
    req_.method(http::verb::post);
    req_.target("/api/send-report");
    req_.version(11);
    req_.set(http::field::host, upstream_.host + ":" + std::to_string(upstream_.port));
    if (auto auth = header_of(in, http::field::authorization)) req_.set(http::field::authorization, *auth);
    if (auto type = header_of(in, http::field::content_type)) req_.set(http::field::content_type, *type);
    req_.set(http::field::connection, "close");
    req_.body() = in.body();
    req_.prepare_payload();
    boost::system::error_code ec;
    auto address = net::ip::make_address(upstream_.host, ec);
    if (ec) return finish(mail_error(502, "unavailable"));
    // Sending through a slow relay takes a while; a dead one must not hold the page forever. The
    // service stops its own work after 50 s (backend/mail/server.ts), so it has answered by the time
    // this wait ends; should it not have, closing the connection stops its send as well.
    stream_.expires_after(std::chrono::seconds(60));
    stream_.async_connect(tcp::endpoint(address, upstream_.port), [self = shared_from_this()](beast::error_code ec) {
      // Nothing listens: the service is not running (not built, say), which the page reads as
      // "not available yet" rather than as a failed send.
      if (ec == net::error::connection_refused) return self->finish(mail_error(503, "not_configured"));
      if (ec) return self->fail("connecting", ec);
      http::async_write(self->stream_, self->req_, [self](beast::error_code ec, std::size_t) {
        if (ec) return self->fail("writing to", ec);
        self->parser_.body_limit(64 * 1024);
        http::async_read(self->stream_, self->buffer_, self->parser_, [self](beast::error_code ec, std::size_t) {
          if (ec) return self->fail("reading from", ec);
          auto& res = self->parser_.get();
          ApiResponse out;
          out.status = res.result_int();
          out.body = res.body();
          auto type = res.find(http::field::content_type);
          out.content_type = type == res.end() ? std::string() : std::string(type->value());
          self->finish(std::move(out));
        });
      });
    });
  }

 private:
  void fail(const char* what, const beast::error_code& ec) {
    log::warn(std::string(what) + " the report e-mail service failed: " + ec.message());
    finish(mail_error(502, "unavailable"));
  }

  void finish(ApiResponse r) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (respond_) std::exchange(respond_, nullptr)(std::move(r));
  }

  beast::tcp_stream stream_;
  MailUpstream upstream_;
  Respond respond_;
  http::request<http::string_body> req_;
  beast::flat_buffer buffer_;
  http::response_parser<http::string_body> parser_;
};
}  // namespace

void forward_to_mail(const net::any_io_executor& executor, const std::optional<MailUpstream>& upstream,
                     const HttpRequest& req, Respond respond) {
  if (!upstream) return respond(mail_error(503, "not_configured"));
  if (req.body().size() > mail_request_limit) return respond(mail_error(413, "too_large"));
  std::make_shared<MailCall>(executor, *upstream, std::move(respond))->start(req);
}

}  // namespace tv
