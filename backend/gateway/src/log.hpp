#pragma once
// One line per event on stderr. Callers never pass tokens, keys or request bodies here.
#include <string_view>

namespace tv::log {
void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);
}  // namespace tv::log
