#include "shell/acl.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "shell/acl_table.hpp"
#include "shell/commands.hpp"

namespace tv::acl {

namespace shell = tv::shell;

namespace {

const CommandEntries* find(std::span<const CommandEntries> table, std::string_view command) {
  const auto it =
      std::lower_bound(table.begin(), table.end(), command,
                       [](const CommandEntries& e, std::string_view c) { return e.command < c; });
  return it != table.end() && it->command == command ? &*it : nullptr;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // fnmatch needs terminated strings; the patterns are compiled in, the label is short.
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

bool any_entry_matches(const CommandEntries* command, const Caller& caller) {
  if (command == nullptr || !caller.local_page) return false;
  return std::any_of(command->entries.begin(), command->entries.end(), [&](const Entry& entry) {
    return entry.context == ExecutionContext::local &&
           std::any_of(entry.windows.begin(), entry.windows.end(), [&](std::string_view pattern) {
             return label_matches(pattern, caller.window_label);
           });
  });
}

}  // namespace

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::string> check(std::string_view command, const Caller& caller) {
  if (!is_plugin_command(command)) {
    // The program declares no manifest of its own, so a foreign page has no entry to match.
    if (caller.local_page) return std::nullopt;
    return not_allowed_message(command);
  }
  if (any_entry_matches(find(denied_commands(), command), caller))
    return not_allowed_message(command);
  if (any_entry_matches(find(allowed_commands(), command), caller)) return std::nullopt;
  return not_allowed_message(command);
}

namespace {

// The router consults the table through this hook; installing it here keeps the table and its
// check in one place.
const bool installed = [] {
  shell::set_access_check([](std::string_view command, std::string_view label, bool local_page) {
    return !check(command, Caller{label, local_page}).has_value();
  });
  return true;
}();

}  // namespace

}  // namespace tv::acl
