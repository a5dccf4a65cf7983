#pragma once
// Builds the Content-Security-Policy header for served HTML pages.
#include <string>
#include <vector>

#include "shell/app_config.hpp"

namespace tv::shell {

// The configured directives (in name order) with "'self'" and `script_hashes`
// added to "script-src" (created when the policy has none). Directives are
// joined with "; ".
std::string build_csp_header(const CspPolicy& policy, const std::vector<std::string>& script_hashes);

}  // namespace tv::shell
