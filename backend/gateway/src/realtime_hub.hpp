#pragma once
// Which sockets joined which topic; broadcasts from the database fan out from here.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tv {

class BroadcastTarget {
 public:
  virtual ~BroadcastTarget() = default;
  // Called from the listener thread with a broadcast body (see encode_broadcast_body);
  // implementations hand it to their own executor.
  virtual void deliver(std::shared_ptr<const std::string> frame, const std::string& topic, bool is_private) = 0;
  // Broadcasts may have been missed (the database connection was lost): rejoin every channel to catch up.
  virtual void signal_gap() = 0;
};

class RealtimeHub {
 public:
  void subscribe(const std::string& topic, bool is_private, const std::shared_ptr<BroadcastTarget>& target);
  void unsubscribe(const std::string& topic, bool is_private, const BroadcastTarget* target);
  void publish(const std::string& topic, bool is_private, std::shared_ptr<const std::string> frame);
  void signal_gap_to_all();
  std::size_t subscription_count() const;

 private:
  using Targets = std::unordered_map<const BroadcastTarget*, std::weak_ptr<BroadcastTarget>>;
  static std::string key(const std::string& topic, bool is_private);
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Targets> topics_;
};

}  // namespace tv
