#pragma once
// Bodies and frames nest only a few levels; deeper nesting is refused before anything parses,
// prints or passes it on (the database runs out of stack on it).
#include <string_view>

namespace tv {

constexpr int json_nesting_limit = 32;

// False when arrays and objects nest deeper than `max_depth` (text inside strings is skipped).
bool json_nesting_within(std::string_view text, int max_depth = json_nesting_limit);

}  // namespace tv
