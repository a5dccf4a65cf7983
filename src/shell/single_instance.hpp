#pragma once
// Single-instance guard: one running instance per user. A second launch
// hands its arguments and working folder to the running instance over a
// per-user Unix socket (in the user's runtime folder, mode 0700), then ends
// with exit code 0 before it creates any window. Only peers of the same user
// are accepted; a socket left behind by a crashed instance is replaced.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tv::shell {

// Called on a dedicated listener thread (not the main thread): window work
// must go through App::run_on_main.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// The facility to register first with the builder. The socket is named after
// the application identifier.
Facility single_instance_guard(SecondInstanceCallback on_second_instance);

namespace single_instance_detail {
// Exposed for tests. The socket path for `identifier` under `runtime_dir`.
std::string socket_path(const std::string& runtime_dir, const std::string& identifier);
// Message sent by a second launch: {"args":[...],"cwd":"..."}.
std::string encode_launch(const std::vector<std::string>& args, const std::string& cwd);
// nullopt when `line` is not such a message.
std::optional<std::pair<std::vector<std::string>, std::string>> decode_launch(const std::string& line);
}  // namespace single_instance_detail

}  // namespace tv::shell
