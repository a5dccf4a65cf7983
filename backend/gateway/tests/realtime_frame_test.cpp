/*
 * Checks the channel protocol's frames in both directions: text frames are five-element arrays of
 * join ref, ref, topic, event and payload, and a client may also push a broadcast in binary form.
 * Decoders return an empty result for bad input. Replies are built from the fields of the decoded
 * message, so the refs must come through unchanged for the client to match them.
 */
#include <gtest/gtest.h>

#include "realtime_frame.hpp"

namespace tv {
namespace {
using nlohmann::json;

TEST(RealtimeFrame, DecodesAJoinAndEchoesItsRefsInTheReply) {
  auto m = decode_text_frame(
      R"(["6","6","realtime:session:abc","phx_join",{"config":{"broadcast":{"ack":false,"self":false},"private":true},"access_token":"t"}])");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->join_ref, "6");
  EXPECT_EQ(m->topic, "realtime:session:abc");
  EXPECT_EQ(m->event, "phx_join");
  EXPECT_EQ(m->payload["access_token"], "t");
  // The comparison is on exact text; it holds because nlohmann::json writes object keys in sorted
  // order, response before status.
  EXPECT_EQ(encode_reply(m->join_ref, m->ref, m->topic, "ok", json{{"postgres_changes", json::array()}}),
            R"(["6","6","realtime:session:abc","phx_reply",{"response":{"postgres_changes":[]},"status":"ok"}])");
}

TEST(RealtimeFrame, HeartbeatWithNullJoinRef) {
  auto m = decode_text_frame(R"([null,"26","phoenix","heartbeat",{}])");
  ASSERT_TRUE(m);
  // A null join ref decodes to an empty optional and must be written back as null, not as an empty
  // string.
  EXPECT_FALSE(m->join_ref);
  EXPECT_EQ(encode_reply(m->join_ref, m->ref, m->topic, "ok", json::object()),
            R"([null,"26","phoenix","phx_reply",{"response":{},"status":"ok"}])");
}

TEST(RealtimeFrame, RefusesFramesThatAreNotTheFiveElementArray) {
  // In order: an object instead of an array, four elements, six elements, a numeric join ref, a
  // numeric topic, an array as payload, then text that is not complete JSON.
  for (const char* bad : {R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})",
                          R"([null,"1","phoenix","heartbeat"])", R"([null,"1","phoenix","heartbeat",{},1])",
                          R"([1,"1","phoenix","heartbeat",{}])", R"([null,"1",7,"heartbeat",{}])",
                          R"([null,"1","phoenix","heartbeat",[]])", "not json", "", "[null,\"1\",\"p\",\"h\",{}"}) {
    EXPECT_FALSE(decode_text_frame(bad)) << bad;
  }
  // Deep nesting is refused before parsing; brackets inside strings do not count.
  std::string deep = R"([null,"1","phoenix","heartbeat",{"a":)" + std::string(40, '[') + std::string(40, ']') + "}]";
  EXPECT_FALSE(decode_text_frame(deep));
  // The same forty brackets inside a string add no depth. The escaped quote after them does not
  // end the string, so the depth count must follow escapes as well.
  std::string quoted = R"([null,"1","phoenix","heartbeat",{"a":")" + std::string(40, '[') + "\\\"" + R"("}])";
  EXPECT_TRUE(decode_text_frame(quoted));
}

TEST(RealtimeFrame, BroadcastCarriesThePayloadUnchangedWithNullRefs) {
  std::string frame = encode_broadcast("realtime:session:abc", "question_upserted", R"({"id":"q1","body":"Why \"x\"?"})");
  auto back = json::parse(frame);
  // Compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(back, json::parse(R"([null,null,"realtime:session:abc","broadcast",
      {"type":"broadcast","event":"question_upserted","payload":{"id":"q1","body":"Why \"x\"?"}}])"));
  // Each socket puts its channel's join_ref in front of the shared body.
  auto tagged = json::parse(broadcast_prefix("13") + encode_broadcast_body("realtime:session:abc", "session_closed", "{}"));
  EXPECT_EQ(tagged[0], "13");
  EXPECT_TRUE(tagged[1].is_null());
  EXPECT_EQ(tagged[4]["event"], "session_closed");
  // Topic and event are escaped even when they hold quotes.
  EXPECT_EQ(json::parse(encode_broadcast("realtime:a\"b", "e\\", "{}"))[2], "realtime:a\"b");
}

TEST(RealtimeFrame, DecodesTheClientsBinaryBroadcastPush) {
  std::string topic = "realtime:session:abc", event = "client_ping", payload = R"({"hello":"world"})";
  // The second to fifth bytes are the lengths of join ref, ref, topic and event: 1, 1, 20 and 11.
  // The fields follow the seven-byte header without separators, so "67" is join ref 6 and ref 7,
  // and the payload is whatever remains.
  std::string bytes = {3, 1, 1, static_cast<char>(topic.size()), static_cast<char>(event.size()), 0, 1};
  bytes += "67" + topic + event + payload;
  auto push = decode_binary_push(bytes);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->join_ref, "6");
  EXPECT_EQ(push->ref, "7");
  EXPECT_EQ(push->topic, topic);
  EXPECT_EQ(push->event, event);
  EXPECT_EQ(push->payload, payload);
  // Twelve bytes are the header, both refs and only three of the topic's twenty characters.
  EXPECT_FALSE(decode_binary_push(bytes.substr(0, 12)));      // lengths past the end
  EXPECT_FALSE(decode_binary_push(std::string(1, 4) + bytes.substr(1)));  // not a push
  // The explicit length makes a two-byte frame, which ends inside the header.
  EXPECT_FALSE(decode_binary_push(std::string("\x03\x01", 2)));
}

}  // namespace
}  // namespace tv
