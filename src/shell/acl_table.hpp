// The compiled access table: which "plugin:" commands a page may run. The data lives in
// config/permissions and config/capabilities; tools/acl/acl_gen resolves it at build time into
// sorted constant tables behind the two accessors below.
#pragma once

#include <span>
#include <string_view>

namespace tv::acl {

// Where the calling page comes from. Only the application's own pages are ever granted
// anything; there is deliberately no remote context.
enum class ExecutionContext { local };

struct Entry {
  ExecutionContext context;
  std::span<const std::string_view> windows;  // glob patterns matched against the window label
};

struct CommandEntries {
  std::string_view command;  // "plugin:<plugin>|<command>"
  std::span<const Entry> entries;
};

// Both sorted by command name.
std::span<const CommandEntries> allowed_commands();
std::span<const CommandEntries> denied_commands();

}  // namespace tv::acl
