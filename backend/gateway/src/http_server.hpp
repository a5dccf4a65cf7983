#pragma once
// HTTP listeners: the API (auth, rest, realtime upgrade), the student site (its files and the report
// e-mail request) and the teacher's browser variant (the built front end's files).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <memory>
#include <optional>

#include "gateway_context.hpp"

namespace tv {

enum class SiteKind { api, student, web };

class HttpListener : public std::enable_shared_from_this<HttpListener> {
 public:
  // Throws boost::system::system_error when the address cannot be bound.
  HttpListener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint, GatewayContext& ctx,
               SiteKind kind, std::optional<std::filesystem::path> root = std::nullopt);
  void start();

 private:
  void accept();
  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  GatewayContext& ctx_;
  SiteKind kind_;
  std::optional<std::filesystem::path> root_;
};

}  // namespace tv
