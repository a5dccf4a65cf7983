#pragma once
// Work that must touch GTK or WebKit has to run on the main thread; these
// helpers let any thread hand work over to it.
#include <functional>

namespace tv::shell {

// Queues `fn` to run on the GTK main thread. Safe from any thread; the call
// never runs `fn` inline, even on the main thread, so callers may hold state
// that `fn` later reads without re-entrancy surprises.
void run_on_main(std::function<void()> fn);

// True on the thread that runs the GTK main loop.
bool on_main_thread();

// Records the calling thread as the main thread (called once by the builder).
void mark_main_thread();

}  // namespace tv::shell
