/*
 * Holds one event router and a list of page-reset listeners in function-local statics, so static
 * initializers in other files can install them in any order.
 */
#include "shell/events.hpp"

#include <vector>

namespace tv::shell {

namespace {

EventRouter& router() {
  static EventRouter instance;
  return instance;
}

std::vector<PageResetListener>& reset_listeners() {
  static std::vector<PageResetListener> listeners;
  return listeners;
}

}  // namespace

// A later call replaces the router, whereas reset listeners accumulate.
void set_event_router(EventRouter r) { router() = std::move(r); }
const EventRouter& event_router() { return router(); }

void on_page_reset(PageResetListener listener) { reset_listeners().push_back(std::move(listener)); }

void notify_page_reset(std::string_view label) {
  for (const auto& listener : reset_listeners()) listener(label);
}

}  // namespace tv::shell
