#pragma once
// POST /api/send-report on the student origin: handed to the report e-mail service, which listens on
// loopback only, and its answer handed back unchanged.
#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <string>

#include "http_util.hpp"

namespace tv {

struct MailUpstream {
  std::string host;
  unsigned short port = 0;
};

// The largest request body passed on; the service itself allows less.
constexpr std::size_t mail_request_limit = 16 * 1024;

// Answers through `respond` exactly once: the service's answer, or 503 {"error":"not_configured"}
// when no service is set or none listens, or 502 {"error":"unavailable"} when it fails to answer in
// time.
void forward_to_mail(const boost::asio::any_io_executor& executor, const std::optional<MailUpstream>& upstream,
                     const HttpRequest& req, Respond respond);

}  // namespace tv
