#pragma once
// What every handler shares: keys, database workers, the schema cache and the realtime hub.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "db.hpp"
#include "http_util.hpp"
#include "keys.hpp"
#include "mail_proxy.hpp"
#include "schema_cache.hpp"

namespace tv {

class RealtimeHub;

struct GatewayContext {
  Keys keys;
  std::string issuer;  // `iss` of issued tokens
  DbPool* db = nullptr;
  SchemaCache* schema = nullptr;
  RealtimeHub* hub = nullptr;
  std::atomic<bool> listener_ready{false};
  OriginPolicy origins{std::vector<std::string>{}};
  std::size_t body_limit = 64 * 1024;
  std::optional<MailUpstream> mail;  // the report e-mail service, when one runs
};

}  // namespace tv
