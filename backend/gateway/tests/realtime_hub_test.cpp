/*
 * Checks that the hub delivers a published frame to the right subscribers, using recorders in
 * place of real sockets. A subscription is told apart by topic, by the private flag and by target,
 * and the tests vary these one at a time.
 */
#include <gtest/gtest.h>

#include "realtime_hub.hpp"

namespace tv {
namespace {

// Keeps a copy of each frame's text and counts gap signals, so a test can compare exactly what
// arrived.
struct Recorder : BroadcastTarget {
  std::vector<std::string> got;
  int gaps = 0;
  void deliver(std::shared_ptr<const std::string> frame, const std::string&, bool) override { got.push_back(*frame); }
  void signal_gap() override { ++gaps; }
};

TEST(RealtimeHub, FansOutToEveryJoinedTargetOfTheTopicAndNoOther) {
  RealtimeHub hub;
  auto a = std::make_shared<Recorder>(), b = std::make_shared<Recorder>(), other = std::make_shared<Recorder>(),
       public_side = std::make_shared<Recorder>();
  hub.subscribe("session:1", true, a);
  hub.subscribe("session:1", true, b);
  hub.subscribe("session:1", true, b);  // a rejoin does not double deliveries
  hub.subscribe("session:2", true, other);
  hub.subscribe("session:1", false, public_side);
  hub.publish("session:1", true, std::make_shared<const std::string>("x"));
  EXPECT_EQ(a->got, std::vector<std::string>{"x"});
  EXPECT_EQ(b->got, std::vector<std::string>{"x"});
  EXPECT_TRUE(other->got.empty());
  EXPECT_TRUE(public_side->got.empty());  // a private broadcast never reaches a public join

  // The target is identified by its raw pointer; b stays joined to the same topic.
  hub.unsubscribe("session:1", true, a.get());
  hub.publish("session:1", true, std::make_shared<const std::string>("y"));
  EXPECT_EQ(a->got.size(), 1u);
  EXPECT_EQ(b->got.size(), 2u);
  // Left are b, counted once despite its two joins, other and public_side.
  EXPECT_EQ(hub.subscription_count(), 3u);
}

TEST(RealtimeHub, SkipsTargetsThatAreGoneAndSignalsGapsToTheLiving) {
  RealtimeHub hub;
  auto kept = std::make_shared<Recorder>();
  {
    // The test's only owning pointer ends with this block, so publishing meets a subscription
    // whose target no longer exists.
    auto gone = std::make_shared<Recorder>();
    hub.subscribe("session:1", true, gone);
  }
  hub.subscribe("session:1", true, kept);
  hub.publish("session:1", true, std::make_shared<const std::string>("x"));
  EXPECT_EQ(kept->got.size(), 1u);
  hub.signal_gap_to_all();
  EXPECT_EQ(kept->gaps, 1);
}

}  // namespace
}  // namespace tv
