#pragma once
// /rest/v1: GET and PATCH on tables, POST on rpc/<name>, each in a transaction as the caller.
#include <string_view>

#include "gateway_context.hpp"
#include "http_util.hpp"

namespace tv {

void handle_rest(GatewayContext& ctx, const HttpRequest& req, std::string_view path, std::string_view query,
                 Respond respond);

// Reads the catalog again on this connection unless that happened in the last few seconds.
void refresh_schema_if_stale(GatewayContext& ctx, PgConnection& conn);

}  // namespace tv
