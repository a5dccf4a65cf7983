#pragma once
// /auth/v1: anonymous sign-up, refresh with rotation, user, logout, health.
#include <string_view>

#include "gateway_context.hpp"
#include "http_util.hpp"

namespace tv {

constexpr int access_token_lifetime_seconds = 3600;

void handle_auth(GatewayContext& ctx, const HttpRequest& req, std::string_view path, std::string_view query,
                 Respond respond);

}  // namespace tv
