// The access check every command from a page goes through before it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::acl {

struct Caller {
  std::string_view window_label;
  bool local_page;  // the page is one the application serves itself (its own scheme)
};

// nullopt when the command may go on to its handler; otherwise the error text the page's call
// is rejected with. "plugin:" commands need a matching entry in the compiled table; any other
// name is one of the program's own commands and passes from the application's own pages.
std::optional<std::string> check(std::string_view command, const Caller& caller);

bool is_plugin_command(std::string_view command);

std::string not_allowed_message(std::string_view command);

}  // namespace tv::acl
