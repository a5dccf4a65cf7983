#pragma once
// The shell's task runtime: a fixed pool of worker threads for asynchronous
// commands and long-lived listeners, so the main loop never blocks on I/O.
#include <functional>

namespace tv::shell {

// Runs `fn` on a pool worker. Safe from any thread. Work that needs GTK or
// WebKit must hop back with run_on_main(). Exceptions escaping `fn` are
// reported on standard error and swallowed (a worker never dies).
void spawn_task(std::function<void()> fn);

// Runs `fn` on a dedicated thread of its own, for work that blocks for the
// life of the process (such as a socket listener) and would otherwise take a
// pool worker away from the commands.
void spawn_long_task(std::function<void()> fn);

}  // namespace tv::shell
