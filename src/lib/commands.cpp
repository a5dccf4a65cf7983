// The program's own commands, which both windows may call without an access-table entry.
#include <cstdint>
#include <limits>
#include <vector>

#include "lib/app_handlers.hpp"
#include "lib/report_file.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugin_args.hpp"
#include "shell/task_pool.hpp"

namespace tv::app {
namespace {

constexpr const char* not_supported = "not supported on this system";

void quit_app(shell::CommandRequest& req) {
  shell::app_of(req).exit(0);
  req.reply.resolve(nullptr);
}

// Reads `bytes` (whole numbers 0..255). The size bounds come first: they are cheaper than
// checking twenty million elements, and an oversized report is refused either way.
std::optional<std::vector<std::uint8_t>> report_bytes(const shell::CommandRequest& req) {
  const nlohmann::json& list = shell::args::required(req, "bytes");
  if (!list.is_array())
    shell::args::fail(req, "bytes", "expected an array of whole numbers from 0 to 255");
  if (list.empty() || list.size() > report::max_report_bytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& value = list[i];
    const std::int64_t byte = value.is_number_integer() ? value.get<std::int64_t>() : -1;
    if (byte < 0 || byte > 255)
      shell::args::fail(req, "bytes",
                        "item " + std::to_string(i) + " is " + value.dump() +
                            ", not a whole number from 0 to 255");
    bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  return bytes;
}

void save_report(shell::CommandRequest& req) {
  // Everything, reading the arguments included, runs on a worker: a large report must not
  // stall the windows.
  shell::spawn_task([req = std::move(req)]() mutable {
    try {
      const std::string file_name = shell::args::text(req, "fileName");
      const auto bytes = report_bytes(req);
      if (!bytes) return req.reply.reject("invalid report size");
      const auto outcome =
          report::save_report_file(file_name, *bytes, report::process_folder_environment());
      if (!outcome.path) return req.reply.reject(outcome.error);
      // Not waited for, and its failure is no failure of the save.
      shell::run_on_main([path = *outcome.path] { report::reveal_in_file_manager(path); });
      req.reply.resolve(outcome.path->string());
    } catch (const std::exception& e) {
      req.reply.reject(e.what());
    }
  });
}

void capture_backdrop(shell::CommandRequest& req) {
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  (void)shell::args::integer(req, "width", min, max);
  (void)shell::args::integer(req, "height", min, max);
  shell::spawn_task([reply = req.reply] { reply.reject(not_supported); });
}

void set_capture_excluded(shell::CommandRequest& req) {
  (void)shell::args::boolean(req, "excluded");
  req.reply.reject(not_supported);
}

}  // namespace

bool dispatch_command(shell::CommandRequest& request) {
  if (request.name == "quit_app") return quit_app(request), true;
  if (request.name == "save_report") return save_report(request), true;
  if (request.name == "capture_backdrop") return capture_backdrop(request), true;
  if (request.name == "set_capture_excluded") return set_capture_excluded(request), true;
  return false;
}

}  // namespace tv::app
