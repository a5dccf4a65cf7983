/*
 * Keeps a table from topic to subscribed targets and fans frames out to them. One mutex guards the
 * table, and targets are called only after it is released. The hub holds weak pointers, so a
 * subscription does not keep a socket alive.
 */
#include "realtime_hub.hpp"

#include <vector>

namespace tv {

// The prefix keeps a public and a private topic of the same name apart: "room" becomes "0:room" or
// "1:room".
std::string RealtimeHub::key(const std::string& topic, bool is_private) {
  return (is_private ? "1:" : "0:") + topic;
}

void RealtimeHub::subscribe(const std::string& topic, bool is_private, const std::shared_ptr<BroadcastTarget>& target) {
  std::lock_guard lock(mutex_);
  // Keyed by address, so subscribing the same target twice leaves one entry.
  topics_[key(topic, is_private)][target.get()] = target;
}

void RealtimeHub::unsubscribe(const std::string& topic, bool is_private, const BroadcastTarget* target) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(key(topic, is_private));
  if (it == topics_.end()) return;
  it->second.erase(target);
  if (it->second.empty()) topics_.erase(it);
}

void RealtimeHub::publish(const std::string& topic, bool is_private, std::shared_ptr<const std::string> frame) {
  // Declared outside the locked block so the strong references are released after the mutex. If
  // one is the last, the target's destructor runs, and a RealtimeSession's destructor may call
  // unsubscribe, which takes the same mutex.
  std::vector<std::shared_ptr<BroadcastTarget>> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = topics_.find(key(topic, is_private));
    if (it == topics_.end()) return;
    targets.reserve(it->second.size());
    for (auto& [raw, weak] : it->second)
      if (auto strong = weak.lock()) targets.push_back(std::move(strong));
  }
  // Outside the lock: a slow target never holds up subscriptions.
  for (auto& t : targets) t->deliver(frame, topic, is_private);
}

void RealtimeHub::signal_gap_to_all() {
  // Once per target, however many topics it joined: one signal already rejoins them all.
  std::unordered_map<const BroadcastTarget*, std::shared_ptr<BroadcastTarget>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& [k, set] : topics_)
      for (auto& [raw, weak] : set)
        if (auto strong = weak.lock()) targets.emplace(raw, std::move(strong));
  }
  for (auto& [raw, t] : targets) t->signal_gap();
}

std::size_t RealtimeHub::subscription_count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& [k, set] : topics_) n += set.size();
  return n;
}

}  // namespace tv
